#include "comhost/registration.h"

#include <cwchar>
#include <new>
#include <string>

#include "comhost/type_library.h"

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

// Creates HKCR\key and sets one string value (name null: the default value).
HRESULT SetString(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return FromWin32(status);
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  status =
      RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  RegCloseKey(handle);
  return FromWin32(status);
}

HRESULT CreateKey(const std::wstring& key) {
  HKEY handle = nullptr;
  const LONG status =
      RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return FromWin32(status);
  RegCloseKey(handle);
  return S_OK;
}

// Deletes HKCR\key with everything below it; a key that is not there is already removed.
HRESULT DeleteTree(const std::wstring& key) {
  const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return S_OK;
  return FromWin32(status);
}

bool KeyExists(const std::wstring& key, REGSAM view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(handle);
  return true;
}

// Deletes key when it has no subkeys left; its values do not keep it.
void DeleteIfNoSubkeys(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
  DWORD subkeys = 0;
  const LONG status = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(handle);
  if (status == ERROR_SUCCESS && subkeys == 0) RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
}

std::wstring ClassKey(const ClassEntry& entry) {
  return L"CLSID\\" + GuidString(*entry.clsid);
}

bool Registered(const ClassEntry& entry) {
  return entry.kind == ClassKind::kPublicCreatable && entry.clsid;
}

HRESULT WriteClassEntries(const ComponentDescriptor& component, const ClassEntry& entry,
                          const std::wstring& server_path) {
  const std::wstring key = ClassKey(entry);
  const std::wstring prog_id = ProgId(component, entry);
  const std::wstring version =
      std::to_wstring(component.typelib_major) + L"." + std::to_wstring(component.typelib_minor);
  HRESULT hr;
  if (FAILED(hr = SetString(key, nullptr, prog_id))) return hr;
  if (FAILED(hr = SetString(key + L"\\InprocServer32", nullptr, server_path))) return hr;
  if (FAILED(hr = SetString(key + L"\\InprocServer32", L"ThreadingModel",
                            ThreadingModelName(component.threading)))) {
    return hr;
  }
  if (FAILED(hr = SetString(key + L"\\ProgID", nullptr, prog_id))) return hr;
  if (FAILED(hr = SetString(key + L"\\VERSION", nullptr, version))) return hr;
  if (FAILED(hr = SetString(key + L"\\TypeLib", nullptr, GuidString(*component.libid)))) return hr;
  if (FAILED(hr = CreateKey(key + L"\\Programmable"))) return hr;
  if (FAILED(hr = SetString(prog_id, nullptr, prog_id))) return hr;
  return SetString(prog_id + L"\\CLSID", nullptr, GuidString(*entry.clsid));
}

HRESULT RegisterTypeLibrary(ModuleState& module, const ComponentDescriptor& component) {
  ITypeLib* library = nullptr;
  HRESULT hr = GetTypeLibrary(module, &library);
  if (FAILED(hr)) return hr;
  std::wstring path = TypeLibraryPath(module);
  std::wstring help(component.help_directory ? component.help_directory : L"");
  hr = RegisterTypeLib(library, path.data(), help.empty() ? nullptr : help.data());
  library->Release();
  return hr;
}

// This view's type-library registration alone, leaving the interface keys that the other view's
// registration still needs for marshalling.
HRESULT RemoveOwnTypeLibraryView(const ComponentDescriptor& component) {
  const std::wstring library_key = L"TypeLib\\" + GuidString(*component.libid);
  const std::wstring version_key =
      library_key + L"\\" + Hex(component.typelib_major) + L"." + Hex(component.typelib_minor);
  const std::wstring lcid_key = version_key + L"\\" + Hex(component.typelib_lcid);
  const HRESULT hr = DeleteTree(lcid_key + L"\\" + kSysKindName);
  if (FAILED(hr)) return hr;
  DeleteIfNoSubkeys(lcid_key);
  // What is left of a version without any locale is only its FLAGS and HELPDIR.
  bool has_locale = false;
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, version_key.c_str(), 0, KEY_READ, &handle) ==
      ERROR_SUCCESS) {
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
  if (!has_locale) DeleteTree(version_key);
  DeleteIfNoSubkeys(library_key);
  return S_OK;
}

HRESULT UnregisterTypeLibrary(const ComponentDescriptor& component) {
  const std::wstring own_key = L"TypeLib\\" + GuidString(*component.libid);
  if (!KeyExists(own_key, 0)) return S_OK;
  const HRESULT hr = UnRegisterTypeLib(*component.libid, component.typelib_major,
                                       component.typelib_minor, component.typelib_lcid, kSysKind);
  // A library registered only for the other bitness gives an error here that leaves our view
  // clean; what counts is that our view's entry is gone.
  if (FAILED(hr)) return RemoveOwnTypeLibraryView(component);
  return S_OK;
}

// Windows keeps an interface key in each registry view, Wine one shared by both; when the last
// bitness goes, an interface key the other view kept for marshalling goes with it.
void DeleteOtherViewInterfaceKeys(const ComponentDescriptor& component) {
  HKEY interfaces = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Interface", 0, KEY_ALL_ACCESS | kOtherView, &interfaces) !=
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

}  // namespace

HRESULT RegisterComponent(ModuleState& module, const ComponentDescriptor& component) noexcept {
  HRESULT hr = S_OK;
  try {
    const std::wstring path = ModulePath(module.instance);
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    for (const ClassEntry& entry : component.classes) {
      if (Registered(entry) && FAILED(hr = WriteClassEntries(component, entry, path))) break;
    }
    if (SUCCEEDED(hr)) hr = RegisterTypeLibrary(module, component);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) UnregisterComponent(module, component);
  return hr;
}

HRESULT UnregisterComponent(ModuleState&, const ComponentDescriptor& component) noexcept {
  try {
    HRESULT first_failure = S_OK;
    auto note = [&](HRESULT hr) {
      if (FAILED(hr) && SUCCEEDED(first_failure)) first_failure = hr;
    };
    bool other_view_registers = false;
    for (const ClassEntry& entry : component.classes) {
      if (!Registered(entry)) continue;
      note(DeleteTree(ClassKey(entry)));
      if (KeyExists(ClassKey(entry) + L"\\InprocServer32", kOtherView)) {
        other_view_registers = true;
      } else {
        note(DeleteTree(ProgId(component, entry)));
      }
    }
    if (other_view_registers) {
      note(RemoveOwnTypeLibraryView(component));
    } else {
      note(UnregisterTypeLibrary(component));
      DeleteOtherViewInterfaceKeys(component);
    }
    return first_failure;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace vantrel::comhost
