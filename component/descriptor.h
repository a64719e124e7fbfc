#pragma once
// The one component descriptor of Vantrel.dll.
#include "comhost/descriptor.h"

namespace vantrel {

extern const comhost::ComponentDescriptor kVantrelComponent;

}  // namespace vantrel
