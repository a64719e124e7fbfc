#pragma once
// The boundary between the library's code and a COM caller. Nothing thrown inside crosses it: a
// RaisedError becomes its number as the HRESULT plus an error object carrying its description,
// std::bad_alloc becomes E_OUTOFMEMORY, anything else E_UNEXPECTED.
#include <windows.h>

#include <new>
#include <string_view>

#include "common/raised_error.h"

namespace vantrel::comhost {

// Sets the calling thread's error object to one that carries the description and the identifier
// of the interface whose call failed (no source, help file or help context) and returns the
// number as a failure HRESULT. A number that is not a failure code becomes E_FAIL, so a failure
// never reads as success.
HRESULT ReportRaisedError(REFIID interface_id, std::uint32_t number,
                          std::u16string_view description) noexcept;

// Clears the calling thread's error object, so a caller never reads a stale description.
HRESULT ReportBareFailure(HRESULT hr) noexcept;

// Runs body(), a call on interface_id, and turns whatever it throws into an HRESULT; S_OK when it
// returns.
template <class Body>
HRESULT Guarded(REFIID interface_id, Body&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (const RaisedError& error) {
    return ReportRaisedError(interface_id, error.Number(), error.Description());
  } catch (const std::bad_alloc&) {
    return ReportBareFailure(E_OUTOFMEMORY);
  } catch (...) {
    return ReportBareFailure(E_UNEXPECTED);
  }
}

}  // namespace vantrel::comhost
