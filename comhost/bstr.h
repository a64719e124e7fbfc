#pragma once
// Texts in and out of BSTRs. A BSTR's length is its stored length, not the first U+0000, and a
// null BSTR is the empty text.
#include <windows.h>

#include "common/types.h"

namespace vantrel::comhost {

vantrel::Text TextFromBstr(BSTR value);

// A new BSTR that the caller frees; throws std::bad_alloc when none can be allocated.
BSTR BstrFromText(const vantrel::Text& text);

}  // namespace vantrel::comhost
