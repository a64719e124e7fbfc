#pragma once
// The platform's cryptographic service, shaped like the nine CryptoAPI calls that clsCryptAPI
// makes. On Windows it is advapi32 itself; natively it is our own layer over Nettle that derives
// the same RC4 session key from the same MD5 hash, so both give the same bytes.
//
// Every call returns true on success and false on failure, and hands handles back through
// out-parameters, as the Windows calls do. A handle is never 0; 0 stands for "no handle" where a
// call takes an optional one. Calls never throw.
#include <cstdint>

namespace vantrel::platform {

using CryptContext = std::uintptr_t;
using CryptHash = std::uintptr_t;
using CryptKey = std::uintptr_t;

namespace crypt {
// "Microsoft Base Cryptographic Provider v1.0": the only provider the native layer knows.
inline constexpr char kBaseProvider[] = "Microsoft Base Cryptographic Provider v1.0";
inline constexpr std::uint32_t kProvRsaFull = 1;
// Acquire flag: create the named container; fails when it already exists.
inline constexpr std::uint32_t kNewKeyset = 8;
inline constexpr std::uint32_t kCalgMd5 = 0x8003;
inline constexpr std::uint32_t kCalgRc4 = 0x6801;
}  // namespace crypt

class CryptoService {
 public:
  virtual ~CryptoService() = default;

  // Opens the named key container of the calling user (flags 0) or creates it (kNewKeyset), in
  // the given provider and provider type. container and provider are NUL-terminated ANSI names.
  virtual bool AcquireContext(CryptContext* context, const char* container, const char* provider,
                              std::uint32_t provider_type, std::uint32_t flags) = 0;
  // A new hash object of the algorithm; key is 0 for an unkeyed hash.
  virtual bool CreateHash(CryptContext context, std::uint32_t algorithm, CryptKey key,
                          std::uint32_t flags, CryptHash* hash) = 0;
  // Adds length bytes at data to the hash; data may be null only when length is 0.
  virtual bool HashData(CryptHash hash, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t flags) = 0;
  // Derives a session key of the algorithm from the hash value; the hash takes no more data.
  virtual bool DeriveKey(CryptContext context, std::uint32_t algorithm, CryptHash hash,
                         std::uint32_t flags, CryptKey* key) = 0;
  // Encrypts *data_length bytes at data in place and stores the output length in *data_length.
  // buffer_length is the size of the buffer at data. final resets a stream key afterwards.
  // data may be null only when *data_length is 0 (this interface makes no size queries).
  virtual bool Encrypt(CryptKey key, CryptHash hash, bool final, std::uint32_t flags,
                       std::uint8_t* data, std::uint32_t* data_length,
                       std::uint32_t buffer_length) = 0;
  // Decrypts *data_length bytes at data in place and stores the output length in *data_length.
  // data may be null only when *data_length is 0.
  virtual bool Decrypt(CryptKey key, CryptHash hash, bool final, std::uint32_t flags,
                       std::uint8_t* data, std::uint32_t* data_length) = 0;
  virtual bool DestroyKey(CryptKey key) = 0;
  virtual bool DestroyHash(CryptHash hash) = 0;
  virtual bool ReleaseContext(CryptContext context, std::uint32_t flags) = 0;
};

// The system's service: advapi32 on Windows, the native layer elsewhere. Safe from any thread.
CryptoService& SystemCryptoService();

}  // namespace vantrel::platform
