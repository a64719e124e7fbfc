#pragma once
// clsVantrel behind its dual interface _clsVantrel: BSTRs in and out, failures through the
// hosting layer's error boundary. Each object owns one clsVantrel, and with it one clsSkipjack.
#include <windows.h>

#include "comhost/module_state.h"

namespace vantrel {

// The creation function of the component descriptor.
HRESULT CreateclsVantrelObject(comhost::ModuleState& module, REFIID riid, void** object);

}  // namespace vantrel
