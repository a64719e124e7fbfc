#include "engine/many_keys.h"

#include <numeric>
#include <stdexcept>

#include "common/raised_error.h"
#include "common/utf.h"
#include "engine/cipher_pool.h"
#include "engine/key_rules.h"
#include "platform/wipe.h"

namespace vantrel::engine {

std::string KeysConflictMessage(std::size_t first, std::size_t second) {
  return "the cipher text opens under key " + std::to_string(first + 1) + " and key " +
         std::to_string(second + 1) + ", so which one it was sealed under is not known";
}

std::vector<KeysOpened> TryUnderKeys(KeyTrials& values, std::size_t count, std::size_t keys,
                                     bool strict) {
  std::vector<KeysOpened> opened_by(count);
  std::vector<std::size_t> tried(count);
  std::iota(tried.begin(), tried.end(), std::size_t{0});
  std::vector<bool> opened;
  for (std::size_t k = 0; k < keys && !tried.empty(); ++k) {
    opened.assign(tried.size(), false);
    values.Try(k, tried, opened);
    std::size_t still = 0;
    for (std::size_t j = 0; j < tried.size(); ++j) {
      KeysOpened& by = opened_by[tried[j]];
      if (opened[j] && by.first >= 0) {
        by.second = static_cast<int>(k);
      } else if (by.first < 0) {
        if (opened[j]) by.first = static_cast<int>(k);
        values.Keep(j);
      }
      // A conflict is settled; an opened value is tried on only to find one.
      if (by.second < 0 && (strict || by.first < 0)) tried[still++] = tried[j];
    }
    tried.resize(still);
  }
  return opened_by;
}

namespace {

// Texts opened on a pool, each try's results kept until the next try.
class PoolTrials : public KeyTrials {
 public:
  PoolTrials(CipherPool& pool, std::span<const Text> texts, const std::vector<Text>& keys)
      : pool_(pool), texts_(texts), keys_(keys), outcomes_(texts.size()) {}
  ~PoolTrials() override { WipeLast(); }
  PoolTrials(const PoolTrials&) = delete;
  PoolTrials& operator=(const PoolTrials&) = delete;

  void Try(std::size_t key, std::span<const std::size_t> tried,
           std::vector<bool>& opened) override {
    WipeLast();
    tried_.assign(tried.begin(), tried.end());
    std::vector<Text> again;
    again.reserve(tried.size());
    for (std::size_t i : tried) again.push_back(texts_[i]);
    last_ = DecryptParallel(pool_, again, keys_[key]);
    for (std::size_t j = 0; j < tried.size(); ++j) opened[j] = !last_[j].error;
  }

  void Keep(std::size_t j) override { outcomes_[tried_[j]] = std::move(last_[j]); }

  std::vector<ValueOutcome>& Outcomes() { return outcomes_; }

 private:
  void WipeLast() {
    for (ValueOutcome& outcome : last_) platform::WipeString(outcome.text);
  }

  CipherPool& pool_;
  std::span<const Text> texts_;
  const std::vector<Text>& keys_;
  std::vector<ValueOutcome> outcomes_;
  std::vector<std::size_t> tried_;
  std::vector<ValueOutcome> last_;
};

}  // namespace

std::vector<ValueOutcome> DecryptUnderKeys(std::span<const Text> texts,
                                           const std::vector<Text>& keys, bool strict,
                                           platform::Services services, unsigned jobs,
                                           std::vector<int>& key_of) {
  if (keys.empty()) throw std::out_of_range("DecryptUnderKeys needs a key");
  CipherPool pool(services, ThreadsFor(texts.size(), jobs));
  PoolTrials trials(pool, texts, keys);
  const std::vector<KeysOpened> opened_by = TryUnderKeys(trials, texts.size(), keys.size(), strict);
  std::vector<ValueOutcome>& outcomes = trials.Outcomes();
  key_of.assign(texts.size(), -1);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const KeysOpened& by = opened_by[i];
    if (by.Opened()) {
      key_of[i] = by.first;
    } else if (by.second >= 0) {
      platform::WipeString(outcomes[i].text);
      outcomes[i].error =
          RaisedError(error_number::kInvalidArgument,
                      FromUtf8(KeysConflictMessage(static_cast<std::size_t>(by.first),
                                                   static_cast<std::size_t>(by.second)))
                          .value());
    }
  }
  return std::move(outcomes);
}

}  // namespace vantrel::engine
