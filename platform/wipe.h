#pragma once
// Wiping memory that held a key text, so no copy of it outlives its use.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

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

// Wipes what a secret is kept in: a fixed array whole, a string or a vector of bytes over its
// whole capacity (then emptied), a vector of strings or buffers element by element, an optional
// when it holds one.
template <class T, std::size_t N>
void Wipe(std::array<T, N>& a) noexcept;
template <class Char>
void Wipe(std::basic_string<Char>& s) noexcept;
template <class T>
void Wipe(std::vector<T>& v) noexcept;
template <class T>
void Wipe(std::optional<T>& o) noexcept;

template <class T, std::size_t N>
void Wipe(std::array<T, N>& a) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  SecureWipe(a.data(), sizeof a);
}
template <class Char>
void Wipe(std::basic_string<Char>& s) noexcept {
  WipeString(s);
}
template <class T>
void Wipe(std::vector<T>& v) noexcept {
  if constexpr (std::is_trivially_copyable_v<T>) {
    SecureWipe(v.data(), v.capacity() * sizeof(T));
    v.clear();
  } else {
    for (T& element : v) Wipe(element);
  }
}
template <class T>
void Wipe(std::optional<T>& o) noexcept {
  if (o) Wipe(*o);
}

// Wipes a secret when the scope ends, however it ends.
template <class Secret>
class WipeOnExit {
 public:
  explicit WipeOnExit(Secret& secret) : secret_(secret) {}
  ~WipeOnExit() { Wipe(secret_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  Secret& secret_;
};

}  // namespace vantrel::platform
