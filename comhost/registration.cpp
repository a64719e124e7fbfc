#include "comhost/registration.h"

#include <cwchar>
#include <new>
#include <string>

#include "comhost/type_library.h"

// The per-user type-library registration of Windows Vista and later, which MinGW-w64's headers
// do not declare; oleaut32 exports it.
extern "C" {
HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* library, OLECHAR* path, OLECHAR* help_directory);
HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                        SYSKIND syskind);
}

namespace vantrel::comhost {
namespace {

constexpr bool k64Bit = sizeof(void*) == 8;

constexpr SYSKIND kSysKind = k64Bit ? SYS_WIN64 : SYS_WIN32;
constexpr const wchar_t* kSysKindName = k64Bit ? L"win64" : L"win32";
// The registry view of the other bitness. On a 32-bit system the flag is ignored and this is our
// own view, which is right: there is no other view there.
constexpr REGSAM kOtherView = k64Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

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

bool KeyExists(HKEY root, const std::wstring& key, REGSAM view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(handle);
  return true;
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

HRESULT RegisterTypeLibrary(ModuleState& module, const ComponentDescriptor& component,
                            RegistrationScope scope) {
  ITypeLib* library = nullptr;
  HRESULT hr = GetTypeLibrary(module, &library);
  if (FAILED(hr)) return hr;
  std::wstring path = TypeLibraryPath(module);
  std::wstring help(component.help_directory ? component.help_directory : L"");
  OLECHAR* help_directory = help.empty() ? nullptr : help.data();
  hr = scope == RegistrationScope::kUser
           ? RegisterTypeLibForUser(library, path.data(), help_directory)
           : RegisterTypeLib(library, path.data(), help_directory);
  library->Release();
  return hr;
}

// This view's type-library registration alone, leaving the interface keys that the other view's
// registration still needs for marshalling.
HRESULT RemoveOwnTypeLibraryView(HKEY root, const ComponentDescriptor& component) {
  const std::wstring library_key = L"TypeLib\\" + GuidString(*component.libid);
  const std::wstring version_key =
      library_key + L"\\" + Hex(component.typelib_major) + L"." + Hex(component.typelib_minor);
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

HRESULT UnregisterTypeLibrary(HKEY root, const ComponentDescriptor& component,
                              RegistrationScope scope) {
  const std::wstring own_key = L"TypeLib\\" + GuidString(*component.libid);
  if (!KeyExists(root, own_key, 0)) return S_OK;
  const auto unregister =
      scope == RegistrationScope::kUser ? UnRegisterTypeLibForUser : UnRegisterTypeLib;
  const HRESULT hr = unregister(*component.libid, component.typelib_major, component.typelib_minor,
                                component.typelib_lcid, kSysKind);
  // A library registered only for the other bitness gives an error here that leaves our view
  // clean; what counts is that our view's entry is gone.
  if (FAILED(hr)) return RemoveOwnTypeLibraryView(root, component);
  return S_OK;
}

// Windows keeps an interface key in each registry view, Wine one shared by both; when the last
// bitness goes, an interface key the other view kept for marshalling goes with it.
void DeleteOtherViewInterfaceKeys(HKEY root, const ComponentDescriptor& component) {
  HKEY interfaces = nullptr;
  if (RegOpenKeyExW(root, L"Interface", 0, KEY_ALL_ACCESS | kOtherView, &interfaces) !=
      ERROR_SUCCESS) {
    return;
  }
  for (const ClassEntry& entry : component.classes) {
    if (Registered(entry) && entry.default_interface) {
      RegDeleteTreeW(interfaces, GuidString(*entry.default_interface).c_str());
    }
  }
  RegCloseKey(interfaces);
}

// The root that registration writes below: HKEY_CLASSES_ROOT, or HKCU\Software\Classes for one
// user. Closes what it opened.
class ClassesRoot {
 public:
  explicit ClassesRoot(RegistrationScope scope) {
    if (scope == RegistrationScope::kMachine) {
      key_ = HKEY_CLASSES_ROOT;
      return;
    }
    status_ = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    owned_ = status_ == ERROR_SUCCESS;
  }
  ~ClassesRoot() {
    if (owned_) RegCloseKey(key_);
  }
  ClassesRoot(const ClassesRoot&) = delete;
  ClassesRoot& operator=(const ClassesRoot&) = delete;
  HKEY key() const { return key_; }
  HRESULT status() const { return FromWin32(status_); }

 private:
  HKEY key_ = nullptr;
  LONG status_ = ERROR_SUCCESS;
  bool owned_ = false;
};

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
    if (SUCCEEDED(hr)) hr = RegisterTypeLibrary(module, component, scope);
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
      if (KeyExists(root, ClassKey(entry) + L"\\InprocServer32", kOtherView)) {
        other_view_registers = true;
      } else {
        note(DeleteTree(root, ProgId(component, entry)));
      }
    }
    if (other_view_registers) {
      note(RemoveOwnTypeLibraryView(root, component));
    } else {
      note(UnregisterTypeLibrary(root, component, scope));
      DeleteOtherViewInterfaceKeys(root, component);
    }
    return first_failure;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace vantrel::comhost
