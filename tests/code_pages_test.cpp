// The Windows ANSI code pages by number. Every entry of every code page is held to Windows itself
// by the Wine test (tests/code_pages); these tests need no Wine.
#include "platform/code_pages.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "common/raised_error.h"
#ifndef _WIN32
#include "platform/code_page_table.h"
#endif

namespace vantrel::platform {
namespace {

using namespace std::string_literals;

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

// Single-byte code pages carry any bytes through a round trip, even those they leave undefined
// (Windows gives those private-use or control characters); the double-byte ones do not.
TEST(CodePages, SingleBytePagesRoundTripEveryByte) {
  ByteBuffer all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (unsigned n : SupportedCodePages()) {
    const AnsiCodePage* page = FindCodePage(n);
    ASSERT_NE(page, nullptr) << n;
    EXPECT_EQ(page->IsSingleByte(), n < 900 || n > 1000) << n;
    if (page->IsSingleByte()) {
      EXPECT_EQ(page->ToBytes(page->ToText(all)), all) << n;
    }
  }
}

TEST(CodePages, ConvertLikeWindows) {
  struct Case {
    unsigned codepage;
    Text text;
    ByteBuffer bytes;
  };
  // Both ways: what each code page is for.
  const Case both[] = {
      {1251, u"\u0416", {0xC6}},
      {1253, u"\u03A9", {0xD9}},
      {874, u"\u0E01", {0xA1}},
      {1258, u"\u01A0", {0xD5}},
      {932, u"\u3042", {0x82, 0xA0}},
      {936, u"\u4E2D", {0xD6, 0xD0}},
      {949, u"\uD55C", {0xC7, 0xD1}},
      {950, u"\u4E2D", {0xA4, 0xA4}},
      {932, u"a\u65E5b", {'a', 0x93, 0xFA, 'b'}},
      // Undefined bytes come through as Windows's private-use characters.
      {1253, u"\uF8F9", {0xAA}},
      {932, u"\uF8F0", {0xA0}},
  };
  for (const Case& c : both) {
    const AnsiCodePage& page = *FindCodePage(c.codepage);
    EXPECT_EQ(page.ToBytes(c.text), c.bytes) << c.codepage;
    EXPECT_EQ(page.ToText(c.bytes), c.text) << c.codepage;
  }
  // One way: best fit and substitutes to bytes.
  const Case to_bytes[] = {
      {1252, u"\u0100\u3042", {'A', '?'}},
      {1251, u"\u00E9", {'e'}},
      {932, u"\u00A5\uFF5E", {0x5C, 0x81, 0x60}},
      {1252, u"\U0001F600", {'?', '?'}},
      {932, u"\xD800", {'?'}},
  };
  for (const Case& c : to_bytes) {
    EXPECT_EQ(FindCodePage(c.codepage)->ToBytes(c.text), c.bytes) << c.codepage;
  }
  // One way: a lead byte alone or before a 0 byte is Windows's default character, and a pair the
  // code page leaves undefined is one default character.
  const Case to_text[] = {
      {932, u"\u30FB", {0x81}}, {932, u"\u30FB\0"s, {0x81, 0x00}}, {932, u"\u30FB", {0x81, 0x20}},
      {936, u"?", {0xD6}},      {949, u"a?", {'a', 0xC7}},
  };
  for (const Case& c : to_text) {
    EXPECT_EQ(FindCodePage(c.codepage)->ToText(c.bytes), c.text) << c.codepage;
  }
}

#ifndef _WIN32
// The table of Windows's answers where ICU gives another one, by code page and direction. Each
// entry must still be needed (ICU alone differs) and must be what the code page gives.
TEST(CodePages, WindowsExceptionsAreListedAndNeeded) {
  const std::map<unsigned, std::pair<std::size_t, std::size_t>> expected = {
      {874, {0, 0}},    {932, {135, 8}},  {936, {5, 0}},    {949, {0, 0}},    {950, {0, 0}},
      {1250, {342, 0}}, {1251, {290, 0}}, {1252, {348, 0}}, {1253, {277, 3}}, {1254, {344, 0}},
      {1255, {14, 11}}, {1256, {28, 0}},  {1257, {3, 2}},   {1258, {0, 0}}};
  std::map<unsigned, std::pair<std::size_t, std::size_t>> listed;
  for (const CodePageExceptions& table : WindowsExceptions()) {
    listed[table.codepage] = {table.to_bytes.size(), table.to_text.size()};
    const std::unique_ptr<CodePageTable> icu = BuildCodePageTable(table.codepage, false);
    const AnsiCodePage& page = *FindCodePage(table.codepage);
    const auto bytes_of = [](std::uint16_t b) {
      return b > 0xFF ? ByteBuffer{static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)}
                      : ByteBuffer{static_cast<std::uint8_t>(b)};
    };
    for (const CodePageException& e : table.to_bytes) {
      const Text unit(1, static_cast<char16_t>(e.from));
      EXPECT_EQ(page.ToBytes(unit), bytes_of(e.to))
          << table.codepage << " U+" << std::hex << e.from;
      EXPECT_NE(icu->ToBytes(unit), bytes_of(e.to))
          << table.codepage << " U+" << std::hex << e.from;
    }
    for (const CodePageException& e : table.to_text) {
      const Text unit(1, static_cast<char16_t>(e.to));
      EXPECT_EQ(page.ToText(bytes_of(e.from)), unit) << table.codepage << " " << std::hex << e.from;
      EXPECT_NE(icu->ToText(bytes_of(e.from)), unit) << table.codepage << " " << std::hex << e.from;
    }
  }
  EXPECT_EQ(listed, expected);
}
#endif

}  // namespace
}  // namespace vantrel::platform
