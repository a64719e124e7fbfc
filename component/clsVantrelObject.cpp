#include "component/clsVantrelObject.h"

#include "Vantrel_idl.h"
#include "comhost/automation_object.h"
#include "comhost/bstr.h"
#include "comhost/error_boundary.h"
#include "component/clsVantrel.h"
#include "platform/wipe.h"

namespace vantrel {
namespace {

class clsVantrelObject final : public comhost::AutomationObject<_clsVantrel> {
 public:
  explicit clsVantrelObject(comhost::ModuleState& module) : AutomationObject(module) {}

  HRESULT STDMETHODCALLTYPE Encriptar(BSTR parText, BSTR parKey, BSTR* result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Guarded([&] {
      // The key's copy is wiped however the call ends; the client's BSTR is the client's.
      Text key = comhost::TextFromBstr(parKey);
      platform::WipeOnExit wipe_key(key);
      *result = comhost::BstrFromText(core_.Encriptar(comhost::TextFromBstr(parText), key));
    });
  }

  HRESULT STDMETHODCALLTYPE Desencriptar(BSTR parText, BSTR parKey, BSTR* result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Guarded([&] {
      // The key's copy is wiped however the call ends; the client's BSTR is the client's.
      Text key = comhost::TextFromBstr(parKey);
      platform::WipeOnExit wipe_key(key);
      *result = comhost::BstrFromText(core_.Desencriptar(comhost::TextFromBstr(parText), key));
    });
  }

 private:
  clsVantrel core_;
};

}  // namespace

HRESULT CreateclsVantrelObject(comhost::ModuleState& module, REFIID riid, void** object) {
  auto* created = new clsVantrelObject(module);
  const HRESULT hr = created->QueryInterface(riid, object);
  created->Release();
  return hr;
}

}  // namespace vantrel
