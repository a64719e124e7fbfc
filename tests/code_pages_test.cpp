// The Windows ANSI code pages by number.
#include "platform/code_pages.h"

#include <gtest/gtest.h>

#include "common/raised_error.h"

namespace vantrel::platform {
namespace {

TEST(CodePages, DefaultIs1252AndUnknownOnesAreRefused) {
  EXPECT_EQ(FindCodePage(kDefaultCodePage), &CodePage1252());
  EXPECT_EQ(CodePageServices(1252).ansi, &CodePage1252());
  for (unsigned n : {0u, 1u, 437u, 65001u, 1200u}) {
    EXPECT_EQ(FindCodePage(n), nullptr) << n;
    try {
      CodePageServices(n);
      ADD_FAILURE() << n << " was accepted";
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.Number(), kUnsupportedCodePage);
      EXPECT_NE(std::string(e.what()).find("Code page " + std::to_string(n) + " is not supported"),
                std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace vantrel::platform
