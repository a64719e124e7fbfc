#include "skipjack/progress.h"

#include <cmath>

namespace vantrel::skipjack {

void PercentProgress::After(std::int64_t off) {
  const double total = static_cast<double>(total_);
  percent_ = static_cast<std::int32_t>(std::floor((static_cast<double>(off) / total) * 100.0));
  // Set before the event, so nothing a receiver does moves it.
  threshold_ = static_cast<std::int64_t>(
      std::nearbyint((static_cast<double>(percent_ + 1) / 100.0) * total + 1.0));
  raise_(percent_);
}

void PercentProgress::Close() {
  if (percent_ == 100) return;
  std::int32_t hundred = 100;
  raise_(hundred);
}

}  // namespace vantrel::skipjack
