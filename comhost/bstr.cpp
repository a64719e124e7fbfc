/*
 * Converts between Text and BSTR by explicit length, so an embedded U+0000 survives in both
 * directions.
 */
#include "comhost/bstr.h"

#include <new>

#include "common/checked.h"

namespace vantrel::comhost {

static_assert(sizeof(OLECHAR) == sizeof(char16_t), "a BSTR holds UTF-16 code units");

vantrel::Text TextFromBstr(BSTR value) {
  if (!value) return {};
  return vantrel::Text(reinterpret_cast<const char16_t*>(value), SysStringLen(value));
}

BSTR BstrFromText(const vantrel::Text& text) {
  // The length is checked before the cast, since size_t is wider than UINT in 64-bit builds.
  const UINT length = static_cast<UINT>(vantrel::CheckedLength(text.size()));
  BSTR value = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), length);
  if (!value) throw std::bad_alloc();
  return value;
}

}  // namespace vantrel::comhost
