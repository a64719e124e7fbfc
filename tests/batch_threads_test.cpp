// Batch mode's pipeline run inside the test process, so the ThreadSanitizer run sees its threads:
// the reader, the pool's workers with their chunks, and the writer keeping the input order.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vantrel
