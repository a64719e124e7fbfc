#include "component/clsVantrelObject.h"

#include "Vantrel_idl.h"
#include "comhost/automation_object.h"
#include "comhost/bstr.h"
#include "comhost/error_boundary.h"
#include "component/clsVantrel.h"

namespace vantrel {
namespace {

class clsVantrelObject final : public comhost::AutomationObject<_clsVantrel> {
 public:
  explicit clsVantrelObject(comhost::ModuleState& module) : AutomationObject(module) {}

  HRESULT STDMETHODCALLTYPE Encriptar(BSTR parText, BSTR parKey, BSTR* result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Guarded([&] {
      *result = comhost::BstrFromText(
          core_.Encriptar(comhost::TextFromBstr(parText), comhost::TextFromBstr(parKey)));
    });
  }

  HRESULT STDMETHODCALLTYPE Desencriptar(BSTR parText, BSTR parKey, BSTR* result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Guarded([&] {
      *result = comhost::BstrFromText(
          core_.Desencriptar(comhost::TextFromBstr(parText), comhost::TextFromBstr(parKey)));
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
