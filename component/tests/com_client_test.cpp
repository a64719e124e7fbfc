// An early-bound client of Vantrel.dll: creation by ProgID, vtable calls, the error object, the
// type library, the unload check, a second apartment and unregistration, all through COM as a
// C++ program would use the component. VANTREL_DLL names the registered DLL (a Windows path).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "Vantrel_idl.h"

namespace {

constexpr HRESULT kLibraryError = static_cast<HRESULT>(0x80040000);
const wchar_t kProgId[] = L"Vantrel.clsVantrel";

std::string Hex(HRESULT hr) {
  char text[16];
  snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(hr));
  return text;
}

// Owns a BSTR for the length of a test.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const wchar_t* text) : value_(SysAllocString(text)) {}
  Bstr(const wchar_t* text, UINT length) : value_(SysAllocStringLen(text, length)) {}
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }
  BSTR* out() {
    SysFreeString(value_);
    value_ = nullptr;
    return &value_;
  }
  std::wstring str() const { return std::wstring(value_, SysStringLen(value_)); }

 private:
  BSTR value_ = nullptr;
};

template <class T>
class Ptr {
 public:
  Ptr() = default;
  ~Ptr() { reset(); }
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** out() {
    reset();
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

class ComClient : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }

  static HRESULT Create(_clsVantrel** object) {
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__clsVantrel,
                            reinterpret_cast<void**>(object));
  }

  // The class factory, as a client finds it through the ProgID.
  static HRESULT ClassFactory(IClassFactory** factory) {
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
    if (FAILED(hr)) return hr;
    return CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                            reinterpret_cast<void**>(factory));
  }

  // The error object of this thread, or an empty text when there is none.
  static std::wstring ErrorDescription() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return L"";
    BSTR description = nullptr;
    BSTR source = nullptr;
    BSTR help_file = nullptr;
    DWORD help_context = 1;
    GUID guid = GUID_NULL;
    info->GetDescription(&description);
    info->GetGUID(&guid);
    info->GetSource(&source);
    info->GetHelpFile(&help_file);
    info->GetHelpContext(&help_context);
    info->Release();
    // The library raises its errors without a source, a help file or a help context.
    EXPECT_EQ(SysStringLen(source), 0u);
    EXPECT_EQ(SysStringLen(help_file), 0u);
    EXPECT_EQ(help_context, 0u);
    EXPECT_TRUE(IsEqualGUID(guid, IID__clsVantrel)) << "the error object names another interface";
    std::wstring text(description, SysStringLen(description));
    SysFreeString(description);
    SysFreeString(source);
    SysFreeString(help_file);
    return text;
  }

  // An export of the DLL, which COM loaded into this process or which is loaded now.
  template <class Function>
  static Function Export(HMODULE dll, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
  }

  // The exports of the DLL the registry names, loaded into this process once more.
  static HMODULE Library() {
    const char* path = std::getenv("VANTREL_DLL");
    return path ? LoadLibraryA(path) : nullptr;
  }
};

TEST_F(ComClient, CreatedByProgIdAnswersItsInterfaces) {
  Ptr<_clsVantrel> object;
  ASSERT_EQ(Create(object.out()), S_OK);
  Ptr<IUnknown> unknown;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, unknown.out_void()), S_OK);
  Ptr<IDispatch> dispatch;
  EXPECT_EQ(object->QueryInterface(IID_IDispatch, dispatch.out_void()), S_OK);
  Ptr<ISupportErrorInfo> support;
  ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, support.out_void()), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__clsVantrel), S_OK);
  Ptr<IUnknown> other;
  EXPECT_EQ(object->QueryInterface(IID_IPersist, other.out_void()), E_NOINTERFACE);
  EXPECT_EQ(other.get(), nullptr);
}

TEST_F(ComClient, RoundTripsThroughTheVtable) {
  Ptr<_clsVantrel> object;
  ASSERT_EQ(Create(object.out()), S_OK);
  const wchar_t with_nul[] = L"antes\0despu\u00e9s";
  const std::wstring texts[] = {L"", L"hola", L"A\u00f1o nuevo, \u20ac100",
                                std::wstring(with_nul, sizeof with_nul / sizeof with_nul[0] - 1),
                                std::wstring(600, L'z')};
  for (const std::wstring& text : texts) {
    Bstr plain(text.data(), static_cast<UINT>(text.size()));
    Bstr key(L"clave");
    Bstr cipher;
    ASSERT_EQ(object->Encriptar(plain.get(), key.get(), cipher.out()), S_OK);
    EXPECT_EQ(cipher.str().find(L'\0'), std::wstring::npos);
    Bstr back;
    ASSERT_EQ(object->Desencriptar(cipher.get(), key.get(), back.out()), S_OK);
    EXPECT_EQ(back.str(), text);
  }
}

TEST_F(ComClient, NullTextsAreEmptyTexts) {
  Ptr<_clsVantrel> object;
  ASSERT_EQ(Create(object.out()), S_OK);
  Bstr cipher;
  ASSERT_EQ(object->Encriptar(nullptr, nullptr, cipher.out()), S_OK);
  EXPECT_EQ(SysStringLen(cipher.get()), 16u);
  Bstr back;
  ASSERT_EQ(object->Desencriptar(cipher.get(), nullptr, back.out()), S_OK);
  EXPECT_EQ(SysStringLen(back.get()), 0u);
}

TEST_F(ComClient, FailureGivesTheNumberTheDescriptionAndNoResult) {
  Ptr<_clsVantrel> object;
  ASSERT_EQ(Create(object.out()), S_OK);
  Bstr plain(L"secreto");
  Bstr right(L"correcta");
  Bstr wrong(L"incorrecta");
  Bstr cipher;
  ASSERT_EQ(object->Encriptar(plain.get(), right.get(), cipher.out()), S_OK);

  Bstr sentinel(L"untouched");
  BSTR result = sentinel.get();
  const HRESULT hr = object->Desencriptar(cipher.get(), wrong.get(), &result);
  EXPECT_EQ(hr, kLibraryError) << Hex(hr);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(ErrorDescription(), L"Incorrect size descriptor in Skipjack decryption");

  // A text of a length no cipher text has is refused the same way.
  Bstr odd(L"abc");
  result = sentinel.get();
  EXPECT_EQ(object->Desencriptar(odd.get(), right.get(), &result), kLibraryError);
  EXPECT_EQ(result, nullptr);
  EXPECT_NE(ErrorDescription(), L"");

  Bstr back;
  ASSERT_EQ(object->Desencriptar(cipher.get(), right.get(), back.out()), S_OK);
  EXPECT_EQ(back.str(), L"secreto");
  EXPECT_EQ(object->Encriptar(plain.get(), right.get(), nullptr), E_POINTER);
}

TEST_F(ComClient, LateBoundNamesAndErrorsThroughIDispatch) {
  Ptr<_clsVantrel> object;
  ASSERT_EQ(Create(object.out()), S_OK);
  Ptr<IDispatch> dispatch;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.out_void()), S_OK);
  const wchar_t* names[] = {L"Encriptar", L"Desencriptar"};
  const DISPID expected[] = {0x60030000, 0x60030001};
  for (int i = 0; i < 2; ++i) {
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(names[i]);
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, expected[i]);
  }
  DISPID id = 0;
  LPOLESTR unknown = const_cast<LPOLESTR>(L"EncryptString");
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);

  // Arguments go in reverse order: the key first, then the text.
  VARIANT args[2];
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocString(L"clave");
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(L"por nombre");
  DISPPARAMS params = {args, nullptr, 2, 0};
  VARIANT cipher;
  VariantInit(&cipher);
  ASSERT_EQ(dispatch->Invoke(0x60030000, IID_NULL, 0, DISPATCH_METHOD, &params, &cipher, nullptr,
                             nullptr),
            S_OK);
  ASSERT_EQ(cipher.vt, VT_BSTR);
  EXPECT_EQ(SysStringLen(cipher.bstrVal), 24u);

  SysFreeString(args[0].bstrVal);
  args[0].bstrVal = SysAllocString(L"otra");
  SysFreeString(args[1].bstrVal);
  args[1].bstrVal = cipher.bstrVal;
  EXCEPINFO exception = {};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(dispatch->Invoke(0x60030001, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception,
                             nullptr),
            DISP_E_EXCEPTION);
  // Wine's ITypeInfo::Invoke leaves the return type and an empty text in the variant.
  EXPECT_TRUE(result.vt == VT_EMPTY || (result.vt == VT_BSTR && SysStringLen(result.bstrVal) == 0))
      << result.vt;
  VariantClear(&result);
  EXPECT_EQ(exception.scode, kLibraryError);
  EXPECT_EQ(std::wstring(exception.bstrDescription ? exception.bstrDescription : L""),
            L"Incorrect size descriptor in Skipjack decryption");
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrHelpFile);
  SysFreeString(args[0].bstrVal);
  SysFreeString(args[1].bstrVal);
}

TEST_F(ComClient, TypeLibraryHoldsExactlyTheTwoPublicEntries) {
  Ptr<ITypeLib> library;
  ASSERT_EQ(LoadRegTypeLib(LIBID_Vantrel, 1, 0, 0, library.out()), S_OK);
  ASSERT_EQ(library->GetTypeInfoCount(), 2u);
  const wchar_t* names[] = {L"_clsVantrel", L"clsVantrel"};
  const TYPEKIND kinds[] = {TKIND_DISPATCH, TKIND_COCLASS};
  for (UINT i = 0; i < 2; ++i) {
    BSTR name = nullptr;
    ASSERT_EQ(library->GetDocumentation(i, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), names[i]);
    SysFreeString(name);
    TYPEKIND kind;
    ASSERT_EQ(library->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, kinds[i]);
  }
  TLIBATTR* library_attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&library_attributes), S_OK);
  EXPECT_EQ(library_attributes->wMajorVerNum, 1);
  EXPECT_EQ(library_attributes->wMinorVerNum, 0);
  EXPECT_EQ(library_attributes->lcid, 0u);
  EXPECT_EQ(library_attributes->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  library->ReleaseTLibAttr(library_attributes);

  // A dual interface has two halves: the dispatch side and the vtable side behind it.
  const WORD dual_flags =
      TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE;
  Ptr<ITypeInfo> dispatch_info;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID__clsVantrel, dispatch_info.out()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(dispatch_info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->wTypeFlags, dual_flags);
  dispatch_info->ReleaseTypeAttr(attributes);
  HREFTYPE vtable_side = 0;
  ASSERT_EQ(dispatch_info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable_side), S_OK);
  Ptr<ITypeInfo> vtable_info;
  ASSERT_EQ(dispatch_info->GetRefTypeInfo(vtable_side, vtable_info.out()), S_OK);
  ASSERT_EQ(vtable_info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attributes->wTypeFlags, dual_flags | TYPEFLAG_FOLEAUTOMATION);
  EXPECT_EQ(attributes->cFuncs, 2);  // Encriptar and Desencriptar after the IDispatch slots
  vtable_info->ReleaseTypeAttr(attributes);

  // The class: creatable, _clsVantrel its one and default interface, no source interface.
  Ptr<ITypeInfo> class_info;
  ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_clsVantrel, class_info.out()), S_OK);
  ASSERT_EQ(class_info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->wTypeFlags, TYPEFLAG_FCANCREATE);
  EXPECT_EQ(attributes->cImplTypes, 1);
  class_info->ReleaseTypeAttr(attributes);
  INT implemented = 0;
  ASSERT_EQ(class_info->GetImplTypeFlags(0, &implemented), S_OK);
  EXPECT_EQ(implemented, IMPLTYPEFLAG_FDEFAULT);

  // The private classes are known neither to the registry nor to the type library.
  for (const wchar_t* prog_id : {L"Vantrel.clsCryptAPI", L"Vantrel.clsSkipjack"}) {
    CLSID clsid;
    EXPECT_NE(CLSIDFromProgID(prog_id, &clsid), S_OK);
  }
}

// What COM reads to load the class: this very file as the in-process server, in the apartment
// model.
TEST_F(ComClient, RegistryNamesThisDllAndTheApartmentModel) {
  HMODULE dll = Library();
  ASSERT_NE(dll, nullptr);
  wchar_t loaded[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(dll, loaded, MAX_PATH), 0u);
  FreeLibrary(dll);
  wchar_t clsid[40];
  StringFromGUID2(CLSID_clsVantrel, clsid, 40);
  const std::wstring key = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
  auto read = [&](const wchar_t* name) {
    wchar_t value[MAX_PATH] = L"";
    DWORD size = sizeof value;
    const LONG status =
        RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size);
    EXPECT_EQ(status, ERROR_SUCCESS) << (name ? "ThreadingModel" : "the server path");
    return std::wstring(value);
  };
  EXPECT_EQ(lstrcmpiW(read(nullptr).c_str(), loaded), 0);
  EXPECT_EQ(read(L"ThreadingModel"), L"Apartment");
}

TEST_F(ComClient, ClassObjectOnlyForClsVantrel) {
  HMODULE dll = Library();
  ASSERT_NE(dll, nullptr);
  auto get = Export<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(dll, "DllGetClassObject");
  ASSERT_NE(get, nullptr);
  Ptr<IClassFactory> factory;
  EXPECT_EQ(get(CLSID_clsVantrel, IID_IClassFactory, factory.out_void()), S_OK);
  Ptr<IClassFactory> none;
  // Neither a foreign class nor the library's own interface or type library identifier.
  const GUID foreign = {
      0x1c6b2a0e, 0x5d3f, 0x4a8e, {0x9b, 0x1f, 0x44, 0x10, 0x2e, 0x7c, 0x3a, 0x55}};
  for (const GUID* other : {&foreign, &IID__clsVantrel, &LIBID_Vantrel}) {
    EXPECT_EQ(get(*other, IID_IClassFactory, none.out_void()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none.get(), nullptr);
  }
  factory.reset();
  FreeLibrary(dll);
}

TEST_F(ComClient, CanUnloadOnlyWithoutObjectsAndLocks) {
  HMODULE dll = Library();
  ASSERT_NE(dll, nullptr);
  auto can_unload = Export<HRESULT(WINAPI*)()>(dll, "DllCanUnloadNow");
  auto get = Export<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(dll, "DllGetClassObject");
  ASSERT_NE(can_unload, nullptr);
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(can_unload(), S_OK);

  Ptr<IClassFactory> factory;
  ASSERT_EQ(get(CLSID_clsVantrel, IID_IClassFactory, factory.out_void()), S_OK);
  EXPECT_EQ(can_unload(), S_FALSE) << "a live factory";
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory.reset();
  EXPECT_EQ(can_unload(), S_FALSE) << "a lock alone";
  ASSERT_EQ(get(CLSID_clsVantrel, IID_IClassFactory, factory.out_void()), S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(can_unload(), S_FALSE) << "a live factory after the lock";

  Ptr<_clsVantrel> first;
  Ptr<_clsVantrel> second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID__clsVantrel, first.out_void()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID__clsVantrel, second.out_void()), S_OK);
  EXPECT_NE(first.get(), second.get());
  factory.reset();
  EXPECT_EQ(can_unload(), S_FALSE);
  first.reset();
  EXPECT_EQ(can_unload(), S_FALSE);
  second.reset();
  EXPECT_EQ(can_unload(), S_OK);
  FreeLibrary(dll);
}

// A client that keeps the class factory while COM frees unused libraries: the library must stay
// loaded, or the next creation runs in a freed image.
TEST_F(ComClient, HeldFactorySurvivesFreeingUnusedLibraries) {
  Ptr<IClassFactory> factory;
  ASSERT_EQ(ClassFactory(factory.out()), S_OK);
  Ptr<_clsVantrel> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID__clsVantrel, object.out_void()), S_OK);
  object.reset();
  CoFreeUnusedLibrariesEx(0, 0);
  ASSERT_NE(GetModuleHandleW(L"Vantrel.dll"), nullptr) << "unloaded under a live factory";
  ASSERT_EQ(factory->CreateInstance(nullptr, IID__clsVantrel, object.out_void()), S_OK);
  Bstr plain(L"sigue cargada");
  Bstr key(L"clave");
  Bstr cipher;
  EXPECT_EQ(object->Encriptar(plain.get(), key.get(), cipher.out()), S_OK);
}

TEST_F(ComClient, AggregationIsRefused) {
  Ptr<IClassFactory> factory;
  ASSERT_EQ(ClassFactory(factory.out()), S_OK);
  // Any outer unknown will do: the factory must refuse it before it is ever called.
  Ptr<IUnknown> outer;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, outer.out_void()), S_OK);
  Ptr<IUnknown> inner;
  EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, inner.out_void()),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(inner.get(), nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_clsVantrel, outer.get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             inner.out_void()),
            CLASS_E_NOAGGREGATION);
}

// The calls that CallFromAnotherApartment makes from a second apartment, and what they return.
struct ApartmentCall {
  IStream* stream = nullptr;
  HRESULT encrypt = E_FAIL, decrypt = E_FAIL, wrong = E_FAIL;
  std::wstring back;
  BSTR after_failure = reinterpret_cast<BSTR>(1);
};

DWORD WINAPI CallFromOtherThread(void* argument) {
  ApartmentCall& c = *static_cast<ApartmentCall*>(argument);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  _clsVantrel* proxy = nullptr;
  if (SUCCEEDED(CoGetInterfaceAndReleaseStream(c.stream, IID__clsVantrel,
                                               reinterpret_cast<void**>(&proxy)))) {
    Bstr plain(L"otro apartamento");
    Bstr key(L"clave");
    Bstr bad_key(L"mala");
    Bstr cipher;
    Bstr plain_back;
    c.encrypt = proxy->Encriptar(plain.get(), key.get(), cipher.out());
    c.decrypt = proxy->Desencriptar(cipher.get(), key.get(), plain_back.out());
    c.back = plain_back.str();
    c.wrong = proxy->Desencriptar(cipher.get(), bad_key.get(), &c.after_failure);
    proxy->Release();
  }
  CoUninitialize();
  return 0;
}

// Runs in its own process: after a call from another apartment Wine keeps a reference to the
// class factory, so nothing can be said about unloading afterwards.
TEST_F(ComClient, CallFromAnotherApartment) {
  Ptr<_clsVantrel> object;
  ASSERT_EQ(Create(object.out()), S_OK);
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID__clsVantrel, object.get(), &stream), S_OK);

  ApartmentCall call;
  call.stream = stream;
  HANDLE other = CreateThread(nullptr, 0, CallFromOtherThread, &call, 0, nullptr);
  ASSERT_NE(other, nullptr);
  // The object's apartment keeps dispatching the other thread's calls until that thread ends,
  // whatever its calls returned.
  while (MsgWaitForMultipleObjects(1, &other, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  CloseHandle(other);
  EXPECT_EQ(call.encrypt, S_OK) << Hex(call.encrypt);
  EXPECT_EQ(call.decrypt, S_OK) << Hex(call.decrypt);
  EXPECT_EQ(call.back, L"otro apartamento");
  EXPECT_EQ(call.wrong, kLibraryError) << Hex(call.wrong);
  EXPECT_EQ(call.after_failure, nullptr);
}

// Runs last, in its own process: it unregisters the DLL, checks that every key is gone, and
// registers it again for whatever runs next in the same prefix.
TEST_F(ComClient, UnregistrationRemovesEveryKey) {
  HMODULE dll = Library();
  ASSERT_NE(dll, nullptr);
  auto unregister = Export<HRESULT(WINAPI*)()>(dll, "DllUnregisterServer");
  auto register_server = Export<HRESULT(WINAPI*)()>(dll, "DllRegisterServer");
  ASSERT_NE(unregister, nullptr);
  ASSERT_NE(register_server, nullptr);

  wchar_t clsid[40], iid[40], libid[40];
  StringFromGUID2(CLSID_clsVantrel, clsid, 40);
  StringFromGUID2(IID__clsVantrel, iid, 40);
  StringFromGUID2(LIBID_Vantrel, libid, 40);
  const std::wstring keys[] = {std::wstring(L"CLSID\\") + clsid, kProgId,
                               std::wstring(L"Interface\\") + iid,
                               std::wstring(L"TypeLib\\") + libid};
  auto exists = [](const std::wstring& key, REGSAM view) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &handle) != 0) {
      return false;
    }
    RegCloseKey(handle);
    return true;
  };
  for (const std::wstring& key : keys) EXPECT_TRUE(exists(key, 0)) << "missing before";

  ASSERT_EQ(unregister(), S_OK);
  for (const std::wstring& key : keys) {
    for (REGSAM view : {REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}}) {
      EXPECT_FALSE(exists(key, view)) << "left behind in view " << view;
    }
  }
  CLSID found;
  EXPECT_NE(CLSIDFromProgID(kProgId, &found), S_OK);
  Ptr<_clsVantrel> object;
  EXPECT_NE(Create(object.out()), S_OK);
  EXPECT_EQ(unregister(), S_OK) << "a second unregistration fails";

  ASSERT_EQ(register_server(), S_OK);
  EXPECT_EQ(Create(object.out()), S_OK);
  FreeLibrary(dll);
}

}  // namespace
