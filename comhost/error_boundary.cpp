/*
 * Turns a failure into an HRESULT and sets or clears the thread's COM error object to match. If
 * the error object cannot be built, the caller still gets the code, without a description.
 */
#include "comhost/error_boundary.h"

#include <string>

namespace vantrel::comhost {

HRESULT ReportRaisedError(REFIID interface_id, std::uint32_t number,
                          std::u16string_view description) noexcept {
  HRESULT hr = static_cast<HRESULT>(number);
  // 0x800A0005 has the top bit set and passes unchanged; 5 would read as success and becomes
  // E_FAIL.
  if (!FAILED(hr)) hr = E_FAIL;
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return ReportBareFailure(hr);
  // SetDescription needs a terminated string; a description is short, so a copy is cheap.
  std::wstring text;
  try {
    text.assign(description.begin(), description.end());
  } catch (const std::bad_alloc&) {
    create->Release();
    return ReportBareFailure(hr);
  }
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->SetGUID(interface_id)) && SUCCEEDED(create->SetDescription(text.data())) &&
      SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    // SetErrorInfo takes its own reference, so the local one is released.
    SetErrorInfo(0, info);
    info->Release();
  } else {
    SetErrorInfo(0, nullptr);
  }
  create->Release();
  return hr;
}

HRESULT ReportBareFailure(HRESULT hr) noexcept {
  SetErrorInfo(0, nullptr);
  return hr;
}

}  // namespace vantrel::comhost
