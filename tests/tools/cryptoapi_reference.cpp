// Prints tests/cryptoapi_vectors.h from the platform's CryptoAPI: for each key text and plain
// text (as code page 1252 bytes) the MD5 of the key, an RC4 session key derived with flags 0,
// and the cipher bytes. It also prints what the provider reports about that derived key, which
// is the derivation the native layer copies. Build and run it on Windows or under Wine:
//
//   i686-w64-mingw32-g++ -O1 -static -o ref.exe tests/tools/cryptoapi_reference.cpp -ladvapi32
//   WINEPREFIX=/tmp/vantrel-crypto-prefix WINEDEBUG=-all wine ref.exe > tests/cryptoapi_vectors.h
// wincrypt.h needs the types of windows.h.
#include <windows.h>
//
#include <fcntl.h>
#include <io.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Input {
  const char* key_hex;
  const char* plain_hex;
};

const char kAllBytes[] =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
    "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
    "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
    "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
    "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
    "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
    "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
const char kHello[] = "48656c6c6f2c20576f726c6421";     // "Hello, World!"
const char kVantrel[] = "56616e7472656c";               // "Vantrel"
const char kSpanishKey[] = "436f6e7472617365f1612080";  // "Contraseña €"
const char kGreeting[] =
    "4772fcdf652c20bf7175e92074616c3f209620936f6b942080";  // "Grüße, ¿qué tal? – “ok” €"
const char kFox[] =
    "54686520717569636b2062726f776e20666f78206a756d7073206f76657220746865206c617a7920646f67";

const Input kInputs[] = {
    {"", ""},
    {"", kHello},
    {"", kAllBytes},
    {"61", "61"},
    {"61", kHello},
    {"61", "00000000000000000000000000000000"},
    {kVantrel, ""},
    {kVantrel, kHello},
    {kVantrel, kAllBytes},
    {kSpanishKey, kGreeting},
    {"610062", kHello},  // "a", U+0000, "b"
    {kAllBytes, kHello},
    {kFox, kHello},
    {kFox, kGreeting},
};

std::vector<BYTE> FromHex(const char* hex) {
  std::vector<BYTE> out;
  for (const char* p = hex; p[0] != 0 && p[1] != 0; p += 2) {
    unsigned value = 0;
    std::sscanf(p, "%2x", &value);
    out.push_back(static_cast<BYTE>(value));
  }
  return out;
}

std::string Hex(const BYTE* data, DWORD length) {
  std::string out;
  char digits[3];
  for (DWORD i = 0; i < length; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    out += digits;
  }
  return out;
}

int Fail(const char* call) {
  std::fprintf(stderr, "%s failed: %#lx\n", call, GetLastError());
  return 1;
}

}  // namespace

int main() {
  // The header is for the Linux tree: plain line feeds.
  _setmode(_fileno(stdout), _O_BINARY);
  HCRYPTPROV context = 0;
  if (!CryptAcquireContextA(&context, "Oberzrnwq", MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET) &&
      !CryptAcquireContextA(&context, "Oberzrnwq", MS_DEF_PROV_A, PROV_RSA_FULL, 0)) {
    return Fail("CryptAcquireContextA");
  }
  std::printf("#pragma once\n");
  std::printf(
      "// Reference outputs of advapi32 (tests/tools/cryptoapi_reference.cpp, i686 and x86_64\n");
  std::printf(
      "// builds under Wine gave the same bytes): key and plain text as code page 1252 bytes,\n");
  std::printf("// MD5 of the key, RC4 session key derived with flags 0, cipher bytes.\n");
  for (const Input& input : kInputs) {
    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
    const std::vector<BYTE> key_bytes = FromHex(input.key_hex);
    std::vector<BYTE> data = FromHex(input.plain_hex);
    BYTE none = 0;
    if (!CryptCreateHash(context, CALG_MD5, 0, 0, &hash)) return Fail("CryptCreateHash");
    if (!CryptHashData(hash, key_bytes.empty() ? &none : key_bytes.data(),
                       static_cast<DWORD>(key_bytes.size()), 0)) {
      return Fail("CryptHashData");
    }
    if (!CryptDeriveKey(context, CALG_RC4, hash, 0, &key)) return Fail("CryptDeriveKey");
    if (&input == &kInputs[0]) {
      DWORD bits = 0, size = sizeof bits;
      BYTE salt[64];
      DWORD salt_length = sizeof salt;
      if (!CryptGetKeyParam(key, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &size, 0) ||
          !CryptGetKeyParam(key, KP_SALT, salt, &salt_length, 0)) {
        return Fail("CryptGetKeyParam");
      }
      std::printf("// The derived key: %lu bits, salt %s (%lu bytes).\n", bits,
                  Hex(salt, salt_length).c_str(), salt_length);
      std::printf(
          "\nnamespace vantrel::test_vectors {\n\nstruct CryptoApiVector {\n  const char* "
          "key_hex;\n  const char* plain_hex;\n"
          "  const char* cipher_hex;\n};\n\ninline constexpr CryptoApiVector kCryptoApiVectors[] = "
          "{\n");
    }
    DWORD length = static_cast<DWORD>(data.size());
    if (!CryptEncrypt(key, 0, TRUE, 0, data.empty() ? &none : data.data(), &length, length)) {
      return Fail("CryptEncrypt");
    }
    std::printf("    {\"%s\",\n     \"%s\",\n     \"%s\"},\n", input.key_hex, input.plain_hex,
                Hex(data.data(), length).c_str());
    CryptDestroyKey(key);
    CryptDestroyHash(hash);
  }
  std::printf("};\n\n}  // namespace vantrel::test_vectors\n");
  CryptReleaseContext(context, 0);
  return 0;
}
