#pragma once
// The platform services a cipher object uses, bundled so tests can inject their own.
#include "platform/ansi.h"
#include "platform/random.h"

namespace vantrel::platform {

struct Services {
  const AnsiCodePage* ansi;
  UniformSource* random;
};

inline Services SystemServices() {
  return Services{&SystemAnsiCodePage(), &SystemUniformSource()};
}

}  // namespace vantrel::platform
