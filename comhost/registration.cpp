#include "comhost/registration.h"

#include <cwchar>
#include <new>
#include <string>

#include "comhost/type_library.h"

namespace vantrel::comhost {
namespace {

constexpr bool k64Bit = sizeof(void*) == 8;

constexpr const wchar_t* kSysKindName = k64Bit ? L"win64" : L"win32";
// The registry view of the other bitness. On a 32-bit system the flag is ignored and this is our
// own view, which is right: there is no other view there.
constexpr REGSAM kOtherView = k64Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

// The type-library marshaller, which serves every dual, automation-compatible interface.
constexpr wchar_t kTypeLibraryMarshaller[] = L"{00020424-0000-0000-C000-000000000046}";

constexpr wchar_t kClassesKey[] = L"Software\\Classes";

std::wstring GuidString(const GUID& guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

// The registry writes type-library versions and locales in lower-case hexadecimal.
std::wstring Hex(unsigned long value) {
  wchar_t text[16];
  swprintf(text, 16, L"%lx", value);
  return text;
}

std::wstring ProgId(const ComponentDescriptor& component, const ClassEntry& entry) {
  return std::wstring(component.library_name) + L"." + entry.name;
}

const wchar_t* ThreadingModelName(ThreadingModel model) {
  switch (model) {
    case ThreadingModel::kApartment:
      return L"Apartment";
  }
  return L"Apartment";
}

HRESULT FromWin32(LONG status) {
  return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Creates root\key and sets one string value (name null: the default value).
HRESULT SetString(HKEY root, const std::wstring& key, const wchar_t* name,
                  const std::wstring& value) {
  HKEY handle = nullptr;
  LONG status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return FromWin32(status);
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  status =
      RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  RegCloseKey(handle);
  return FromWin32(status);
}

HRESULT CreateKey(HKEY root, const std::wstring& key) {
  HKEY handle = nullptr;
  const LONG status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_WRITE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return FromWin32(status);
  RegCloseKey(handle);
  return S_OK;
}

// Deletes root\key with everything below it; a key that is not there is already removed.
HRESULT DeleteTree(HKEY root, const std::wstring& key) {
  const LONG status = RegDeleteTreeW(root, key.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return S_OK;
  return FromWin32(status);
}

// Deletes key when it has no subkeys left; its values do not keep it.
void DeleteIfNoSubkeys(HKEY root, const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
  DWORD subkeys = 0;
  const LONG status = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(handle);
  if (status == ERROR_SUCCESS && subkeys == 0) RegDeleteTreeW(root, key.c_str());
}

std::wstring ClassKey(const ClassEntry& entry) {
  return L"CLSID\\" + GuidString(*entry.clsid);
}

bool Registered(const ClassEntry& entry) {
  return entry.kind == ClassKind::kPublicCreatable && entry.clsid;
}

std::wstring TypeLibraryVersionKey(const ComponentDescriptor& component) {
  return L"TypeLib\\" + GuidString(*component.libid) + L"\\" + Hex(component.typelib_major) + L"." +
         Hex(component.typelib_minor);
}

// The name of the library (info null) or of one of its types.
std::wstring DocumentationName(ITypeLib* library, ITypeInfo* info) {
  BSTR name = nullptr;
  if (info) {
    info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  } else {
    library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
  }
  std::wstring text = name ? std::wstring(name, SysStringLen(name)) : std::wstring();
  SysFreeString(name);
  return text;
}

// The Software\Classes key of the machine or of the user, opened in this process's view. Closes
// what it opened.
class ClassesRoot {
 public:
  explicit ClassesRoot(RegistrationScope scope)
      : base_(scope == RegistrationScope::kMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER) {
    status_ = RegCreateKeyExW(base_, kClassesKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    if (status_ != ERROR_SUCCESS) key_ = nullptr;
  }
  ~ClassesRoot() {
    if (key_) RegCloseKey(key_);
  }
  ClassesRoot(const ClassesRoot&) = delete;
  ClassesRoot& operator=(const ClassesRoot&) = delete;
  HKEY key() const { return key_; }
  HRESULT status() const { return FromWin32(status_); }

  // Whether key exists below this root in the given registry view; opened from the predefined key,
  // as a handle already opened keeps its own view.
  bool Has(const std::wstring& key, REGSAM view) const {
    HKEY handle = nullptr;
    const std::wstring path = std::wstring(kClassesKey) + L"\\" + key;
    if (RegOpenKeyExW(base_, path.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(handle);
    return true;
  }

  // Deletes key in the other bitness's view.
  void DeleteInOtherView(const std::wstring& key) const {
    HKEY classes = nullptr;
    if (RegOpenKeyExW(base_, kClassesKey, 0, KEY_ALL_ACCESS | kOtherView, &classes) ==
        ERROR_SUCCESS) {
      RegDeleteTreeW(classes, key.c_str());
      RegCloseKey(classes);
    }
  }

 private:
  HKEY base_;
  HKEY key_ = nullptr;
  LONG status_ = ERROR_SUCCESS;
};

HRESULT WriteClassEntries(HKEY root, const ComponentDescriptor& component, const ClassEntry& entry,
                          const std::wstring& server_path) {
  const std::wstring key = ClassKey(entry);
  const std::wstring prog_id = ProgId(component, entry);
  const std::wstring version =
      std::to_wstring(component.typelib_major) + L"." + std::to_wstring(component.typelib_minor);
  HRESULT hr;
  if (FAILED(hr = SetString(root, key, nullptr, prog_id))) return hr;
  if (FAILED(hr = SetString(root, key + L"\\InprocServer32", nullptr, server_path))) return hr;
  if (FAILED(hr = SetString(root, key + L"\\InprocServer32", L"ThreadingModel",
                            ThreadingModelName(component.threading)))) {
    return hr;
  }
  if (FAILED(hr = SetString(root, key + L"\\ProgID", nullptr, prog_id))) return hr;
  if (FAILED(hr = SetString(root, key + L"\\VERSION", nullptr, version))) return hr;
  if (FAILED(hr = SetString(root, key + L"\\TypeLib", nullptr, GuidString(*component.libid))))
    return hr;
  if (FAILED(hr = CreateKey(root, key + L"\\Programmable"))) return hr;
  if (FAILED(hr = SetString(root, prog_id, nullptr, prog_id))) return hr;
  return SetString(root, prog_id + L"\\CLSID", nullptr, GuidString(*entry.clsid));
}

// The entries RegisterTypeLib makes, written below root itself so that the scope decides where
// they go: the library's version key with its file, and each class's default interface for the
// type-library marshaller.
HRESULT WriteTypeLibraryEntries(ITypeLib* library, const std::wstring& path, HKEY root,
                                const ComponentDescriptor& component) {
  const std::wstring version_key = TypeLibraryVersionKey(component);
  const std::wstring libid = GuidString(*component.libid);
  const std::wstring version = Hex(component.typelib_major) + L"." + Hex(component.typelib_minor);
  std::wstring help(component.help_directory ? component.help_directory : L"");
  // Without a help directory of its own the library's folder is written, as RegisterTypeLib does.
  if (help.empty()) help = path.substr(0, path.find_last_of(L'\\') + 1);
  HRESULT hr;
  if (FAILED(hr = SetString(root, version_key, nullptr, DocumentationName(library, nullptr)))) {
    return hr;
  }
  if (FAILED(hr = SetString(root, version_key + L"\\FLAGS", nullptr, L"0"))) return hr;
  if (FAILED(hr = SetString(root, version_key + L"\\HELPDIR", nullptr, help))) return hr;
  const std::wstring file_key =
      version_key + L"\\" + Hex(component.typelib_lcid) + L"\\" + kSysKindName;
  if (FAILED(hr = SetString(root, file_key, nullptr, path))) return hr;
  for (const ClassEntry& entry : component.classes) {
    if (!Registered(entry) || !entry.default_interface) continue;
    ITypeInfo* info = nullptr;
    if (FAILED(hr = library->GetTypeInfoOfGuid(*entry.default_interface, &info))) return hr;
    const std::wstring name = DocumentationName(nullptr, info);
    info->Release();
    const std::wstring key = L"Interface\\" + GuidString(*entry.default_interface);
    if (FAILED(hr = SetString(root, key, nullptr, name))) return hr;
    for (const wchar_t* stub : {L"\\ProxyStubClsid", L"\\ProxyStubClsid32"}) {
      if (FAILED(hr = SetString(root, key + stub, nullptr, kTypeLibraryMarshaller))) return hr;
    }
    if (FAILED(hr = SetString(root, key + L"\\TypeLib", nullptr, libid))) return hr;
    if (FAILED(hr = SetString(root, key + L"\\TypeLib", L"Version", version))) return hr;
  }
  return S_OK;
}

// This view's type-library registration alone, leaving what the other view's registration still
// needs.
HRESULT RemoveOwnTypeLibraryView(HKEY root, const ComponentDescriptor& component) {
  const std::wstring library_key = L"TypeLib\\" + GuidString(*component.libid);
  const std::wstring version_key = TypeLibraryVersionKey(component);
  const std::wstring lcid_key = version_key + L"\\" + Hex(component.typelib_lcid);
  const HRESULT hr = DeleteTree(root, lcid_key + L"\\" + kSysKindName);
  if (FAILED(hr)) return hr;
  DeleteIfNoSubkeys(root, lcid_key);
  // What is left of a version without any locale is only its FLAGS and HELPDIR.
  bool has_locale = false;
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, version_key.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS) {
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      DWORD size = 256;
      if (RegEnumKeyExW(handle, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      if (lstrcmpiW(name, L"FLAGS") != 0 && lstrcmpiW(name, L"HELPDIR") != 0) has_locale = true;
    }
    RegCloseKey(handle);
  }
  if (!has_locale) DeleteTree(root, version_key);
  DeleteIfNoSubkeys(root, library_key);
  return S_OK;
}

}  // namespace

HRESULT RegisterComponent(ModuleState& module, const ComponentDescriptor& component,
                          RegistrationScope scope) noexcept {
  HRESULT hr = S_OK;
  try {
    const ClassesRoot root(scope);
    if (FAILED(root.status())) return root.status();
    const std::wstring path = ModulePath(module.instance);
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    for (const ClassEntry& entry : component.classes) {
      if (Registered(entry) && FAILED(hr = WriteClassEntries(root.key(), component, entry, path))) {
        break;
      }
    }
    ITypeLib* library = nullptr;
    if (SUCCEEDED(hr)) hr = GetTypeLibrary(module, &library);
    if (SUCCEEDED(hr)) {
      hr = WriteTypeLibraryEntries(library, TypeLibraryPath(module), root.key(), component);
      library->Release();
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) UnregisterComponent(module, component, scope);
  return hr;
}

HRESULT UnregisterComponent(ModuleState&, const ComponentDescriptor& component,
                            RegistrationScope scope) noexcept {
  try {
    const ClassesRoot classes(scope);
    if (FAILED(classes.status())) return classes.status();
    const HKEY root = classes.key();
    HRESULT first_failure = S_OK;
    auto note = [&](HRESULT hr) {
      if (FAILED(hr) && SUCCEEDED(first_failure)) first_failure = hr;
    };
    bool other_view_registers = false;
    for (const ClassEntry& entry : component.classes) {
      if (!Registered(entry)) continue;
      note(DeleteTree(root, ClassKey(entry)));
      if (classes.Has(ClassKey(entry) + L"\\InprocServer32", kOtherView)) {
        other_view_registers = true;
      } else {
        note(DeleteTree(root, ProgId(component, entry)));
      }
    }
    note(RemoveOwnTypeLibraryView(root, component));
    if (!other_view_registers) {
      // Windows keeps an interface key in each registry view, Wine one shared by both; the last
      // bitness to go removes both.
      for (const ClassEntry& entry : component.classes) {
        if (!Registered(entry) || !entry.default_interface) continue;
        const std::wstring key = L"Interface\\" + GuidString(*entry.default_interface);
        note(DeleteTree(root, key));
        classes.DeleteInOtherView(key);
      }
    }
    return first_failure;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

std::wstring RegisteredServer(const ComponentDescriptor& component, RegistrationScope scope) {
  const ClassesRoot classes(scope);
  if (FAILED(classes.status())) return {};
  for (const ClassEntry& entry : component.classes) {
    if (!Registered(entry)) continue;
    const std::wstring key = ClassKey(entry) + L"\\InprocServer32";
    DWORD bytes = 0;
    if (RegGetValueW(classes.key(), key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS) {
      return {};
    }
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(classes.key(), key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS) {
      return {};
    }
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
  }
  return {};
}

}  // namespace vantrel::comhost
