// Linux has no ANSI code page; code page 1252 stands in for it, so cipher texts made by Windows
// clients under 1252 open here byte for byte.
#include "platform/ansi.h"

namespace vantrel::platform {

const AnsiCodePage& SystemAnsiCodePage() {
  return CodePage1252();
}

}  // namespace vantrel::platform
