#pragma once
// The Progress events of one buffer operation: whole percentages of the buffer's length, at most
// 101 events, and no floating-point work for the blocks between two of them.
#include <cstdint>
#include <functional>
#include <utility>

#include "skipjack/cbc.h"

namespace vantrel::skipjack {

class PercentProgress final : public BlockHook {
 public:
  // raise delivers one event; it gets the operation's own Percent variable by reference.
  PercentProgress(std::int32_t total, std::function<void(std::int32_t&)> raise)
      : total_(total), raise_(std::move(raise)) {}

  std::int64_t Due() const noexcept override { return threshold_; }
  // Raises floor(off / T * 100), in double precision and in that order.
  void After(std::int64_t off) override;
  // The closing event: 100, unless a receiver stored 100 into Percent.
  void Close();

 private:
  std::int32_t total_;
  std::function<void(std::int32_t&)> raise_;
  std::int32_t percent_ = 0;
  std::int64_t threshold_ = 0;
};

}  // namespace vantrel::skipjack
