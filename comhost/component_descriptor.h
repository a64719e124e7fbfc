#pragma once
// The constant description of a component: its classes and what registration writes. The hosting
// layer is driven entirely by one such record, so a component carries no COM plumbing of its own.
#include <windows.h>

#include <span>

namespace vantrel::comhost {

struct ModuleState;

// Constructs a new object and returns its interface riid in *object (null on failure).
// Called inside the error boundary: it may throw RaisedError or std::bad_alloc.
using CreateInstanceFunction = HRESULT (*)(ModuleState& module, REFIID riid, void** object);

enum class ClassKind {
  // Has a class factory, is described by the type library and is registered.
  kPublicCreatable,
  // Lives only inside the library: no factory, no registration, no identifier outside.
  kPrivate,
};

struct ClassEntry {
  const wchar_t* name;
  ClassKind kind;
  // The rest is null for a private class.
  const CLSID* clsid;
  const IID* default_interface;
  CreateInstanceFunction create;
};

enum class ThreadingModel { kApartment };

struct ComponentDescriptor {
  // The library and project name; a ProgID is this name, a full stop and the class name.
  const wchar_t* library_name;
  const GUID* libid;
  WORD typelib_major;
  WORD typelib_minor;
  LCID typelib_lcid;
  // The id of the embedded "TYPELIB" resource.
  int typelib_resource;
  const wchar_t* help_directory;
  ThreadingModel threading;
  std::span<const ClassEntry> classes;
};

}  // namespace vantrel::comhost
