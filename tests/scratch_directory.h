/*
 * Ties a temporary directory to an object's lifetime: the constructor creates it, the helpers
 * resolve names under its root, and the destructor deletes the tree.
 */
#pragma once
// A fresh directory under /tmp for one test's files, removed with everything in it at the end.
// POSIX only.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace vantrel::testing {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = "/tmp/vantrel-test-XXXXXX";
    // mkdtemp overwrites the six X's in place, so the string must be writable and root_ is taken
    // only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~ScratchDirectory() {
    // With an error_code a failed removal is ignored; an exception leaving the destructor would
    // end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would share the path, and the first one destroyed would delete the directory under the
  // other.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the directory, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_)) {
      names.push_back(e.path().filename().string());
    }
    // directory_iterator gives no fixed order, so sorting keeps comparisons repeatable.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::size_t EntryCount() const { return Entries().size(); }

 private:
  std::filesystem::path root_;
};

}  // namespace vantrel::testing
