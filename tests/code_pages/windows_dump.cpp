// Dumps how this Windows system converts every code page the native tool supports: every UTF-16
// code unit to bytes (best fit included), every byte and every lead/trail pair to UTF-16, and a
// fixed set of mixed sequences both ways, with the flags the DLL passes (none). The native
// comparison reads the dump; Windows is the reference for every difference.
// Usage: windows_dump OUTPUT [CODEPAGE...]   (no code page: every one the native tool supports)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/code_pages.h"

namespace {

std::string Hex(const std::uint8_t* bytes, int count) {
  std::string out;
  char digits[3];
  for (int i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    out += digits;
  }
  return out.empty() ? "-" : out;
}

std::string Hex(const wchar_t* units, int count) {
  std::string out;
  char digits[5];
  for (int i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(units[i]));
    out += digits;
  }
  return out.empty() ? "-" : out;
}

std::string ToText(UINT cp, const std::uint8_t* bytes, int count) {
  wchar_t out[256];
  const int n = MultiByteToWideChar(cp, 0, reinterpret_cast<const char*>(bytes), count, out, 256);
  if (n <= 0) return "ERROR" + std::to_string(GetLastError());
  return Hex(out, n);
}

std::string ToBytes(UINT cp, const wchar_t* units, int count) {
  std::uint8_t out[512];
  const int n =
      WideCharToMultiByte(cp, 0, units, count, reinterpret_cast<char*>(out), 512, nullptr, nullptr);
  if (n <= 0) return "ERROR" + std::to_string(GetLastError());
  return Hex(out, n);
}

// A fixed generator, so every run dumps the same sequences.
std::uint32_t state = 12345;
std::uint32_t Next() {
  state = state * 1103515245u + 12345u;
  return state >> 8;
}

void DumpCodePage(std::FILE* out, UINT cp) {
  CPINFO info;
  if (!GetCPInfo(cp, &info)) {
    std::fprintf(out, "codepage %u unavailable\n", cp);
    return;
  }
  std::vector<std::uint8_t> leads;
  for (int i = 0; i < MAX_LEADBYTES && info.LeadByte[i]; i += 2) {
    for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) leads.push_back(b);
  }
  std::fprintf(out, "codepage %u %u %s\n", cp, info.MaxCharSize,
               Hex(leads.data(), static_cast<int>(leads.size())).c_str());
  for (unsigned u = 0; u < 0x10000; ++u) {
    const wchar_t unit = static_cast<wchar_t>(u);
    std::fprintf(out, "w %04X %s\n", u, ToBytes(cp, &unit, 1).c_str());
  }
  for (unsigned b = 0; b < 0x100; ++b) {
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    std::fprintf(out, "b %02X %s\n", b, ToText(cp, &byte, 1).c_str());
  }
  for (std::uint8_t lead : leads) {
    for (unsigned trail = 0; trail < 0x100; ++trail) {
      const std::uint8_t pair[2] = {lead, static_cast<std::uint8_t>(trail)};
      std::fprintf(out, "b %s %s\n", Hex(pair, 2).c_str(), ToText(cp, pair, 2).c_str());
    }
  }
  // Sequences: bytes drawn mostly from lead bytes and high bytes, texts with surrogates and
  // characters that need best fit, to show that conversion goes one unit or pair at a time.
  for (int i = 0; i < 2000; ++i) {
    std::uint8_t bytes[24];
    const int count = 1 + static_cast<int>(Next() % 24);
    for (int k = 0; k < count; ++k) {
      const std::uint32_t r = Next();
      bytes[k] = (!leads.empty() && r % 3 == 0) ? leads[(r >> 4) % leads.size()]
                                                : static_cast<std::uint8_t>(r >> 12);
    }
    std::fprintf(out, "b %s %s\n", Hex(bytes, count).c_str(), ToText(cp, bytes, count).c_str());
    wchar_t units[24];
    for (int k = 0; k < count; ++k) {
      const std::uint32_t r = Next();
      switch (r % 4) {
        case 0:
          units[k] = static_cast<wchar_t>(0xD800 + (r >> 8) % 0x800);
          break;
        case 1:
          units[k] = static_cast<wchar_t>((r >> 8) % 0x180);
          break;
        default:
          units[k] = static_cast<wchar_t>((r >> 8) % 0x10000);
          break;
      }
    }
    std::fprintf(out, "w %s %s\n", Hex(units, count).c_str(), ToBytes(cp, units, count).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: windows_dump OUTPUT [CODEPAGE...]\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) DumpCodePage(out, std::strtoul(argv[i], nullptr, 10));
  if (argc == 2) {
    for (unsigned codepage : vantrel::platform::SupportedCodePages()) DumpCodePage(out, codepage);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
