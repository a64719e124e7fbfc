// The system uniform source: cryptographic bytes drawn in bulk, 3 bytes per number, so thousands
// of sealings in one call cost a handful of system calls.
#include "platform/random.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/random_bytes.h"

namespace vantrel::platform {
namespace {

class SystemSource final : public UniformSource {
 public:
  SystemSource() { OnForkInChild(&SystemSource::ForgetInChild); }

  // The draws come from a cryptographic generator; there is nothing to seed from a clock.
  void Reseed() override {}

  float NextUniform() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (forked_.exchange(false) || used_ + 3 > buffer_.size()) {
      FillRandomBytes(buffer_);
      used_ = 0;
    }
    const std::uint32_t bits = buffer_[used_] | (buffer_[used_ + 1] << 8) |
                               (static_cast<std::uint32_t>(buffer_[used_ + 2]) << 16);
    // Wipe what was handed out, so no copy of a used value stays in memory.
    buffer_[used_] = buffer_[used_ + 1] = buffer_[used_ + 2] = 0;
    used_ += 3;
    return static_cast<float>(bits) * (1.0f / 16777216.0f);
  }

 private:
  static void ForgetInChild() { forked_.store(true); }

  static inline std::atomic<bool> forked_{false};
  std::mutex mutex_;
  std::array<std::uint8_t, 3 * 1024> buffer_{};
  std::size_t used_ = 3 * 1024;
};

}  // namespace

UniformSource& SystemUniformSource() {
  static SystemSource instance;
  return instance;
}

}  // namespace vantrel::platform
