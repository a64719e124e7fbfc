#pragma once
// clsCryptAPI: the library's private password cipher. The MD5 hash of the key text becomes an RC4
// session key in the platform's cryptographic service, and RC4 runs over the ANSI bytes of the
// text. There is no prefix, length field or padding: in a single-byte code page a cipher text has
// as many characters as its plain text, the same key text and text always give the same cipher
// text, and encryption and decryption are the same operation.
//
// Only code inside the library creates this class; no public entry reaches it. Each operation
// acquires the key container "Oberzrnwq" of the calling user (creating it on first use, never
// deleting it), hashes, derives, runs the cipher and releases key, hash and context before it
// returns, failures included. Every failure is a RaisedError numbered 0x80040000.
#include "common/types.h"
#include "platform/ansi.h"
#include "platform/crypto_service.h"

namespace vantrel {

class clsCryptAPI {
 public:
  // Tests inject their own service; the library uses the system's.
  explicit clsCryptAPI(platform::CryptoService& crypto = platform::SystemCryptoService(),
                       const platform::AnsiCodePage& ansi = platform::SystemAnsiCodePage());
  // Wipes the key text, so no copy of it outlives the object.
  ~clsCryptAPI();
  clsCryptAPI(const clsCryptAPI&) = delete;
  clsCryptAPI& operator=(const clsCryptAPI&) = delete;

  // Encrypts the bytes; the buffer is replaced by the result only when the whole call succeeded.
  // A non-empty Password becomes the key text first.
  void EncryptByte(ByteBuffer& ByteArray, const vantrel::Text& Password);
  // Encrypts Text under Password when it is non-empty, else under the remembered key text.
  vantrel::Text EncryptString(const vantrel::Text& Text, const vantrel::Text& Password);
  // Decrypts the bytes; the buffer is replaced by the result only when the whole call succeeded.
  void DecryptByte(ByteBuffer& ByteArray, const vantrel::Text& Password);
  // Decrypts Text under Password when it is non-empty, else under the remembered key text.
  vantrel::Text DecryptString(const vantrel::Text& Text, const vantrel::Text& Password);
  // Write-only: makes New_Value the key text. Any text is accepted, the empty text included. The
  // key text it replaces is wiped.
  void Key(const vantrel::Text& New_Value);

 private:
  vantrel::Text EncryptOrDecrypt(const vantrel::Text& Text, bool Encrypt);

  platform::CryptoService& crypto_;
  const platform::AnsiCodePage& ansi_;
  vantrel::Text CurrentKey_;
};

}  // namespace vantrel
