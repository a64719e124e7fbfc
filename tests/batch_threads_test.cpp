// Batch mode's pipeline run inside the test process, so the ThreadSanitizer run sees its threads:
// the reader, the pool's workers with their chunks, and the writer keeping the input order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/tool.h"
#include "component/clsVantrel.h"
#include "tests/cli_process.h"

namespace vantrel {
namespace {

TEST(BatchThreads, ManyChunksOverManyThreadsComeBackInOrder) {
  testing::ScratchDirectory dir;
  // Enough lines for several chunks of input; each value distinct, so any reordering shows.
  std::string plain;
  for (int i = 0; i < 40000; ++i) plain += std::to_string(i % 10) + std::to_string(i) + "\n";
  dir.Write("plain.txt", plain);
  std::vector<std::string> seal = {"encrypt", "--lines",
                                   "--jobs",  "5",
                                   "--pass",  "pass:k",
                                   "--in",    dir.Path("plain.txt"),
                                   "--out",   dir.Path("sealed.txt")};
  ASSERT_EQ(cli::RunTool(seal), 0);
  std::vector<std::string> open = {"decrypt", "--lines",
                                   "--jobs",  "7",
                                   "--pass",  "pass:k",
                                   "--in",    dir.Path("sealed.txt"),
                                   "--out",   dir.Path("open.txt")};
  ASSERT_EQ(cli::RunTool(open), 0);
  EXPECT_TRUE(dir.Read("open.txt") == plain);
}

// A value that fails in a middle chunk stops the reader and the writer alike, leaving --out as it
// was; with --keep-going the batch runs to its end with an empty line in the value's place.
TEST(BatchThreads, AFailureInAMiddleChunkStopsReaderAndWriter) {
  testing::ScratchDirectory dir;
  std::string plain;
  for (int i = 0; i < 40000; ++i) plain += "v" + std::to_string(i) + "\n";
  dir.Write("plain.txt", plain);
  std::vector<std::string> seal = {"encrypt", "--lines",
                                   "--jobs",  "3",
                                   "--pass",  "pass:k",
                                   "--in",    dir.Path("plain.txt"),
                                   "--out",   dir.Path("sealed.txt")};
  ASSERT_EQ(cli::RunTool(seal), 0);
  std::string sealed = dir.Read("sealed.txt");
  const std::size_t middle = sealed.find('\n', sealed.size() / 2) + 1;
  sealed.insert(middle, "not base64!\n");
  dir.Write("sealed.txt", sealed);
  const auto open = [&](bool keep_going) {
    std::vector<std::string> args = {"decrypt", "--lines",
                                     "--jobs",  "6",
                                     "--pass",  "pass:k",
                                     "--in",    dir.Path("sealed.txt"),
                                     "--out",   dir.Path("open.txt")};
    if (keep_going) args.push_back("--keep-going");
    return cli::RunTool(args);
  };
  // plain.txt and sealed.txt, and no open.txt nor a temporary file left behind.
  EXPECT_EQ(open(false), 1);
  EXPECT_EQ(dir.EntryCount(), 2u);
  EXPECT_EQ(open(true), 1);
  const std::size_t bad_line = static_cast<std::size_t>(
      std::count(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(middle), '\n'));
  std::string expected = plain;
  std::size_t at = 0;
  for (std::size_t line = 0; line < bad_line; ++line) at = expected.find('\n', at) + 1;
  expected.insert(at, "\n");
  EXPECT_TRUE(dir.Read("open.txt") == expected);
}

}  // namespace
}  // namespace vantrel
