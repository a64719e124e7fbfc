#include "component/descriptor.h"

#include "Vantrel_idl.h"
#include "Vantrel_library.h"
#include "component/clsVantrelObject.h"

namespace vantrel {
namespace {

// clsVantrel is the one class a client can reach; the cipher classes exist only inside.
constexpr comhost::ClassEntry kClasses[] = {
    {L"clsVantrel", comhost::ClassKind::kPublicCreatable, &CLSID_clsVantrel, &IID__clsVantrel,
     &CreateclsVantrelObject},
    {L"clsCryptAPI", comhost::ClassKind::kPrivate, nullptr, nullptr, nullptr},
    {L"clsSkipjack", comhost::ClassKind::kPrivate, nullptr, nullptr, nullptr},
};

}  // namespace

const comhost::ComponentDescriptor kVantrelComponent = {
    .library_name = idl::kLibraryName,
    .libid = &LIBID_Vantrel,
    .typelib_major = idl::kTypeLibraryMajor,
    .typelib_minor = idl::kTypeLibraryMinor,
    .typelib_lcid = idl::kTypeLibraryLcid,
    .typelib_resource = 1,
    .help_directory = L"",
    .threading = comhost::ThreadingModel::kApartment,
    .classes = kClasses,
};

}  // namespace vantrel
