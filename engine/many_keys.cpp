#include "engine/many_keys.h"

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

std::vector<ValueOutcome> DecryptUnderKeys(std::span<const Text> texts,
                                           const std::vector<Text>& keys, bool strict,
                                           platform::Services services, unsigned jobs,
                                           std::vector<int>& key_of) {
  CipherPool pool(services, ThreadsFor(texts.size(), jobs));
  std::vector<ValueOutcome> outcomes = DecryptParallel(pool, texts, keys.at(0));
  key_of.assign(texts.size(), -1);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!outcomes[i].error) key_of[i] = 0;
  }
  std::vector<bool> conflict(texts.size(), false);
  for (std::size_t k = 1; k < keys.size(); ++k) {
    std::vector<std::size_t> tried;
    std::vector<Text> again;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (strict ? !conflict[i] : key_of[i] < 0) {
        tried.push_back(i);
        again.push_back(texts[i]);
      }
    }
    if (tried.empty()) break;
    std::vector<ValueOutcome> more = DecryptParallel(pool, again, keys[k]);
    for (std::size_t j = 0; j < tried.size(); ++j) {
      const std::size_t i = tried[j];
      if (more[j].error) {
        if (key_of[i] < 0) outcomes[i].error = std::move(more[j].error);
      } else if (key_of[i] >= 0) {
        conflict[i] = true;
        platform::WipeString(outcomes[i].text);
        outcomes[i].error = RaisedError(
            error_number::kInvalidArgument,
            FromUtf8(KeysConflictMessage(static_cast<std::size_t>(key_of[i]), k)).value());
        key_of[i] = -1;
      } else if (!conflict[i]) {
        outcomes[i] = std::move(more[j]);
        key_of[i] = static_cast<int>(k);
      }
      platform::WipeString(more[j].text);
    }
  }
  return outcomes;
}

}  // namespace vantrel::engine
