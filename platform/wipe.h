#pragma once
// Wiping memory that held a key text, so no copy of it outlives its use.
#include <cstddef>
#include <string>

namespace vantrel::platform {

// Overwrites length bytes with zeros; the compiler may not drop it as a dead store.
void SecureWipe(void* data, std::size_t length) noexcept;

// Wipes the whole storage of a string (its capacity, not only its size) and empties it.
template <class Char>
void WipeString(std::basic_string<Char>& s) noexcept {
  SecureWipe(s.data(), s.capacity() * sizeof(Char));
  s.clear();
}

// Appends c to a string that holds a secret; when the storage must grow, the old storage is
// wiped before it is freed, so growing leaves no copy behind.
template <class Char>
void AppendWiping(std::basic_string<Char>& s, Char c) {
  if (s.size() == s.capacity()) {
    std::basic_string<Char> bigger;
    bigger.reserve(s.capacity() * 2 + 64);
    bigger.assign(s);
    WipeString(s);
    s.swap(bigger);
  }
  s.push_back(c);
}

// Wipes a string when the scope ends, however it ends.
template <class Char>
class WipeOnExit {
 public:
  explicit WipeOnExit(std::basic_string<Char>& s) : s_(s) {}
  ~WipeOnExit() { WipeString(s_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::basic_string<Char>& s_;
};

}  // namespace vantrel::platform
