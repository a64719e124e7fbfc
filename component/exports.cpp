// The entry point and the four exports: each hands the descriptor and the module state to the
// hosting layer and returns its answer.
#include <windows.h>

#include "comhost/entry_points.h"
#include "component/descriptor.h"

namespace {

vantrel::comhost::ModuleState g_module;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return vantrel::comhost::HostDllMain(g_module, vantrel::kVantrelComponent, instance, reason,
                                       reserved);
}

STDAPI DllCanUnloadNow() {
  return vantrel::comhost::HostDllCanUnloadNow(g_module, vantrel::kVantrelComponent);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  return vantrel::comhost::HostDllGetClassObject(g_module, vantrel::kVantrelComponent, clsid, riid,
                                                 object);
}

STDAPI DllRegisterServer() {
  return vantrel::comhost::HostDllRegisterServer(g_module, vantrel::kVantrelComponent);
}

STDAPI DllUnregisterServer() {
  return vantrel::comhost::HostDllUnregisterServer(g_module, vantrel::kVantrelComponent);
}
