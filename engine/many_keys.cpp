/*
 * Opens a batch of cipher texts that may each be sealed under a different one of several keys, and
 * reports which key opened each. DecryptUnderKeys binds a cipher pool into a TextTrials, and
 * TryUnderKeys drives that one key at a time over a shrinking list of values. Keep refers to
 * positions in the latest Try, so it must run before the next one. Conflicts are only recorded
 * during the passes; DecryptUnderKeys turns them into errors afterwards.
 */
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
  // Position j is value j at first, which TextTrials::Try relies on when it ignores tried for key
  // 0.
  std::iota(tried.begin(), tried.end(), std::size_t{0});
  std::vector<bool> opened;
  for (std::size_t k = 0; k < keys && !tried.empty(); ++k) {
    opened.assign(tried.size(), false);
    values.Try(k, tried, opened);
    std::size_t still = 0;
    // Compacts tried in place: still never passes j, so no unread entry is overwritten and the
    // indexes stay ascending.
    for (std::size_t j = 0; j < tried.size(); ++j) {
      KeysOpened& by = opened_by[tried[j]];
      // With strict, a value opening under keys 0 and 2 goes from {0, -1} to {0, 2} and leaves the
      // list. Keep is not called here, so key 0's text stays its outcome.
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

void TextTrials::Try(std::size_t key, std::span<const std::size_t> tried,
                     std::vector<bool>& opened) {
  key_ = key;
  if (key == 0) {
    // Every value is tried: no copy of them.
    outcomes_ = open_(texts_, keys_[0]);
    for (std::size_t i = 0; i < outcomes_.size(); ++i) opened[i] = !outcomes_[i].error;
    return;
  }
  // Texts that Keep did not move out, such as a conflict's second opening, are still in last_ and
  // must be wiped before it is replaced.
  WipeLast();
  // Keep receives only j, so the way back to the value's own index is held here.
  tried_.assign(tried.begin(), tried.end());
  std::vector<Text> again;
  again.reserve(tried.size());
  for (std::size_t i : tried) again.push_back(texts_[i]);
  last_ = open_(again, keys_[key]);
  for (std::size_t j = 0; j < tried.size(); ++j) opened[j] = !last_[j].error;
}

void TextTrials::Keep(std::size_t j) {
  if (key_ == 0) return;  // key 0's outcomes are the values' own
  outcomes_[tried_[j]] = std::move(last_[j]);
}

void TextTrials::WipeLast() {
  for (ValueOutcome& outcome : last_) platform::WipeString(outcome.text);
}

std::vector<ValueOutcome> DecryptUnderKeys(std::span<const Text> texts,
                                           const std::vector<Text>& keys, bool strict,
                                           platform::Services services, unsigned jobs,
                                           std::vector<int>& key_of) {
  if (keys.empty()) throw std::out_of_range("DecryptUnderKeys needs a key");
  CipherPool pool(services, ThreadsFor(texts.size(), jobs));
  std::vector<ValueOutcome> outcomes;
  // The lambda and trials hold references to pool and outcomes, so both are declared earlier and
  // outlive trials.
  TextTrials trials([&pool](std::span<const Text> tried,
                            const Text& key) { return DecryptParallel(pool, tried, key); },
                    texts, keys, outcomes);
  const std::vector<KeysOpened> opened_by = TryUnderKeys(trials, texts.size(), keys.size(), strict);
  key_of.assign(texts.size(), -1);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const KeysOpened& by = opened_by[i];
    if (by.Opened()) {
      key_of[i] = by.first;
    } else if (by.second >= 0) {
      // The first key's plain text was kept before the conflict showed; it is wiped so the failed
      // value carries none, and key_of stays -1.
      platform::WipeString(outcomes[i].text);
      outcomes[i].error =
          RaisedError(error_number::kInvalidArgument,
                      FromUtf8(KeysConflictMessage(static_cast<std::size_t>(by.first),
                                                   static_cast<std::size_t>(by.second)))
                          .value());
    }
  }
  return outcomes;
}

}  // namespace vantrel::engine
