// The hosting layer's error boundary, called directly: what each kind of failure becomes at the
// COM boundary and what the calling thread's error object then holds.
#include "comhost/error_boundary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The description of the thread's error object, or nothing when it has none; *guid receives the
// identifier the object names. Reading it clears it, as GetErrorInfo does.
std::wstring TakeErrorDescription(bool* present, GUID* guid) {
  IErrorInfo* info = nullptr;
  *present = GetErrorInfo(0, &info) == S_OK && info;
  if (!*present) return L"";
  BSTR description = nullptr;
  info->GetDescription(&description);
  info->GetGUID(guid);
  info->Release();
  std::wstring text(description, SysStringLen(description));
  SysFreeString(description);
  return text;
}

void LeaveStaleErrorObject() {
  vantrel::comhost::Guarded(IID_IDispatch,
                            [] { throw vantrel::RaisedError(0x80040000u, u"stale"); });
}

TEST(ErrorBoundary, EachFailureBecomesItsHresult) {
  struct Case {
    const char* what;
    void (*body)();
    HRESULT expected;
    const wchar_t* description;  // null: no error object
  };
  const Case cases[] = {
      {"raised error", [] { throw vantrel::RaisedError(0x80040000u, u"Incorrect size \u00e9"); },
       static_cast<HRESULT>(0x80040000), L"Incorrect size \u00e9"},
      {"overflow", [] { vantrel::RaiseOverflow(); }, static_cast<HRESULT>(0x8002000A), L"Overflow"},
      {"number that is no failure", [] { throw vantrel::RaisedError(5u, u"five"); }, E_FAIL,
       L"five"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, nullptr},
      {"other exception", [] { throw std::logic_error("x"); }, E_UNEXPECTED, nullptr},
      {"not an exception", [] { throw 42; }, E_UNEXPECTED, nullptr},
  };
  for (const Case& c : cases) {
    LeaveStaleErrorObject();
    EXPECT_EQ(vantrel::comhost::Guarded(IID_IPersist, c.body), c.expected) << c.what;
    bool present = false;
    GUID guid = GUID_NULL;
    const std::wstring description = TakeErrorDescription(&present, &guid);
    EXPECT_EQ(present, c.description != nullptr) << c.what;
    if (c.description) {
      EXPECT_EQ(description, c.description) << c.what;
      EXPECT_TRUE(IsEqualGUID(guid, IID_IPersist)) << c.what;
    }
  }
  EXPECT_EQ(vantrel::comhost::Guarded(IID_IDispatch, [] {}), S_OK);
}

}  // namespace
