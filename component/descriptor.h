#pragma once
// The one component descriptor of Vantrel.dll.
#include "comhost/component_descriptor.h"

namespace vantrel {

extern const comhost::ComponentDescriptor kVantrelComponent;

}  // namespace vantrel
