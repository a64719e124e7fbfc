/*
 * Supplies the COM class factory for one ClassEntry. CreateClassFactory builds the factory and
 * hands out the requested interface; clients then call CreateInstance, which runs the entry's
 * create function inside the error boundary. Factories and LockServer use the same module lock
 * count.
 */
#include "comhost/class_factory.h"

#include <unknwn.h>

#include <atomic>
#include <new>

#include "comhost/error_boundary.h"

namespace vantrel::comhost {
namespace {

// A live factory keeps the library loaded, as a lock does: a client that holds only the factory
// still calls into the library's code, so unloading it then would leave that call in a freed image.
class ClassFactory final : public IClassFactory {
 public:
  ClassFactory(ModuleState& module, const ClassEntry& entry) : module_(module), entry_(entry) {
    LockModule(module_);
  }
  ~ClassFactory() { UnlockModule(module_); }
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member is gone after delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Two results are needed: Guarded returns S_OK whenever create returns, even with
    // E_NOINTERFACE, so that code travels in created. hr fails only when create throws.
    HRESULT created = S_OK;
    const HRESULT hr =
        Guarded(IID_IClassFactory, [&] { created = entry_.create(module_, riid, object); });
    // create may have written *object before it threw.
    if (FAILED(hr)) *object = nullptr;
    return FAILED(hr) ? hr : created;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      LockModule(module_);
    } else {
      UnlockModule(module_);
    }
    return S_OK;
  }

 private:
  ModuleState& module_;
  const ClassEntry& entry_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

HRESULT CreateClassFactory(ModuleState& module, const ClassEntry& entry, REFIID riid,
                           void** object) noexcept {
  auto* factory = new (std::nothrow) ClassFactory(module, entry);
  if (!factory) return E_OUTOFMEMORY;
  // The factory starts with one reference. A successful QueryInterface makes it two and Release
  // leaves the caller's one; after a failure Release reaches zero and deletes the factory, which
  // also drops its module lock.
  const HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}

}  // namespace vantrel::comhost
