#pragma once
// Values that were sealed under one of several keys: each is tried under the keys in their order
// and opens under the first whose size test passes. A wrong key passes that test for about 8 in
// 2^32 values (kWrongKeyPassChance), so with strict every value is tried under every key and one
// that opens under two fails rather than give what may be garbage.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/types.h"
#include "component/vantrel_entries.h"
#include "platform/services.h"

namespace vantrel::engine {

// The failure of a value that opened under two keys (positions from 0), naming positions only.
std::string KeysConflictMessage(std::size_t first, std::size_t second);

// DecryptParallel under each key in turn: outcome i is the value opened under the first key that
// opens it (key_of[i] its position), or the last key's error (key_of[i] = -1). keys holds checked
// key texts (engine/key_rules.h), at least one.
std::vector<ValueOutcome> DecryptUnderKeys(std::span<const Text> texts,
                                           const std::vector<Text>& keys, bool strict,
                                           platform::Services services, unsigned jobs,
                                           std::vector<int>& key_of);

}  // namespace vantrel::engine
