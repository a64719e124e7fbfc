#pragma once
// Windows ANSI code pages by number, each converting exactly as a Windows system whose ANSI code
// page it is (MultiByteToWideChar / WideCharToMultiByte without flags), so data made on such a
// system opens anywhere.
#include <cstdint>
#include <span>
#include <string>

#include "platform/ansi.h"
#include "platform/services.h"

namespace vantrel::platform {

// What stands in for the ANSI code page where none is given.
inline constexpr unsigned kDefaultCodePage = 1252;

// The number of the error for an unsupported code page: E_INVALIDARG, what Windows reports.
inline constexpr std::uint32_t kUnsupportedCodePage = 0x80070057u;

// The code page numbers FindCodePage knows, ascending.
std::span<const unsigned> SupportedCodePages();

// The same as a list for messages: "874, 932, ..., 1258".
std::string SupportedCodePageList();

// Code page N's conversion, or nullptr when N is not supported. Stateless once built, safe from
// any thread; the first call for a code page builds its tables.
const AnsiCodePage* FindCodePage(unsigned codepage);

// The system services with code page N's conversion in place of the system's own. Raises a
// RaisedError (kUnsupportedCodePage) when N is not supported.
Services CodePageServices(unsigned codepage);

}  // namespace vantrel::platform
