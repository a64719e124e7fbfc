// The entry point and the four exports: each hands the descriptor and the module state to the
// hosting layer and returns its answer.
#include <windows.h>

#include "comhost/module.h"
#include "component/descriptor.h"

namespace {

comhost::ModuleState g_module;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return comhost::HostDllMain(g_module, vantrel::kVantrelComponent, instance, reason, reserved);
}

STDAPI DllCanUnloadNow() {
  return comhost::HostDllCanUnloadNow(g_module, vantrel::kVantrelComponent);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  return comhost::HostDllGetClassObject(g_module, vantrel::kVantrelComponent, clsid, riid, object);
}

STDAPI DllRegisterServer() {
  return comhost::HostDllRegisterServer(g_module, vantrel::kVantrelComponent);
}

STDAPI DllUnregisterServer() {
  return comhost::HostDllUnregisterServer(g_module, vantrel::kVantrelComponent);
}
