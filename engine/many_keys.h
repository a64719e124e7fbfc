#pragma once
// Values that were sealed under one of several keys: each is tried under the keys in their order
// and opens under the first whose size test passes. A wrong key passes that test for about 8 in
// 2^32 values (kWrongKeyPassChance), so with strict every value is tried under every key and one
// that opens under two fails rather than give what may be garbage.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/types.h"
#include "component/vantrel_entries.h"
#include "platform/services.h"

namespace vantrel::engine {

// The failure of a value that opened under two keys (positions from 0), naming positions only.
std::string KeysConflictMessage(std::size_t first, std::size_t second);

// The keys one value opened under, by position: the first, and with strict keys the next one
// after it that opened it too (a conflict). -1 for none.
struct KeysOpened {
  int first = -1;
  int second = -1;
  bool Opened() const { return first >= 0 && second < 0; }
};

// Values that can be tried many at a time under a key, kept by the caller in whatever form its
// cipher calls take.
class KeyTrials {
 public:
  virtual ~KeyTrials() = default;
  // Tries the values tried (their indexes, ascending) under key position key and sets opened[j]
  // for tried[j]. Under key 0 tried holds every value.
  virtual void Try(std::size_t key, std::span<const std::size_t> tried,
                   std::vector<bool>& opened) = 0;
  // Makes try j of the last Try value tried[j]'s result: its plain text when the try opened it,
  // its error when no key has opened it (so a value no key opens keeps the last key's error).
  virtual void Keep(std::size_t j) = 0;
};

// Cipher texts tried by open (on a worker's object, or on a pool), into outcomes: key 0's results
// are the values' own, and each later try's are kept until the next.
class TextTrials final : public KeyTrials {
 public:
  using Open =
      std::function<std::vector<ValueOutcome>(std::span<const Text> texts, const Text& key)>;
  TextTrials(Open open, std::span<const Text> texts, const std::vector<Text>& keys,
             std::vector<ValueOutcome>& outcomes)
      : open_(std::move(open)), texts_(texts), keys_(keys), outcomes_(outcomes) {}
  ~TextTrials() override { WipeLast(); }
  TextTrials(const TextTrials&) = delete;
  TextTrials& operator=(const TextTrials&) = delete;

  void Try(std::size_t key, std::span<const std::size_t> tried, std::vector<bool>& opened) override;
  void Keep(std::size_t j) override;

 private:
  void WipeLast();

  Open open_;
  std::span<const Text> texts_;
  const std::vector<Text>& keys_;
  std::vector<ValueOutcome>& outcomes_;
  std::size_t key_ = 0;
  std::vector<std::size_t> tried_;
  std::vector<ValueOutcome> last_;
};

// The one rule of several keys: tries count values under keys (at least one) in their order.
// Without strict, a value is tried until a key opens it; with strict, until a second key does.
// Returns where each value opened; a value with a second key must fail with KeysConflictMessage.
std::vector<KeysOpened> TryUnderKeys(KeyTrials& values, std::size_t count, std::size_t keys,
                                     bool strict);

// DecryptParallel under each key in turn: outcome i is the value opened under the first key that
// opens it (key_of[i] its position), or the last key's error (key_of[i] = -1). keys holds checked
// key texts (engine/key_rules.h), at least one.
std::vector<ValueOutcome> DecryptUnderKeys(std::span<const Text> texts,
                                           const std::vector<Text>& keys, bool strict,
                                           platform::Services services, unsigned jobs,
                                           std::vector<int>& key_of);

}  // namespace vantrel::engine
