// A program that crashes in a worker thread after asking for the tool's handling of crashes: the
// Wine test expects a line on standard error and a non-zero status, never 0.
#include <thread>

#include "tool_io/console.h"

int main() {
  vantrel::tool_io::EndProcessOnCrash();
  std::thread worker([] {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  });
  worker.join();
  return 0;
}
