// Writes the cipher-text vectors of tests/vectors/ from Crypto++'s SKIPJACK and a layout written
// out here from the format's description, without any of the library's own cipher code, so the
// vectors check the library instead of repeating it.
//
// Usage: vantrel_vector_generator DIR   (writes DIR/sealed.txt and DIR/rejected.txt)
//
// Crypto++ takes the key and every 8-byte block byte-reversed. Its key is 10 bytes; a key text
// whose 128 schedule bytes repeat with period 10 is given to it directly. Every other schedule
// runs through the 32-step loop below over Crypto++'s own F-table, and that loop is first held
// to Crypto++ on random 10-byte keys and to the published known answer.
#include <cryptopp/modes.h>
#include <cryptopp/skipjack.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Schedule = std::array<std::uint8_t, 128>;

const char kIncorrectSize[] = "Incorrect size descriptor in Skipjack decryption";

// Crypto++'s own F-table, SKIPJACK::Base::fTable, which its headers keep private; taking it by its
// symbol keeps a second copy of the table out of the generator.
extern "C" const CryptoPP::byte kCryptoppFTable[256] __asm__("_ZN8CryptoPP8SKIPJACK4Base6fTableE");

Schedule ScheduleOf(const Bytes& key) {
  Schedule s{};
  for (std::size_t i = 0; i < s.size() && !key.empty(); ++i) s[i] = key[i % key.size()];
  return s;
}

bool TenPeriodic(const Schedule& s) {
  for (std::size_t i = 10; i < s.size(); ++i) {
    if (s[i] != s[i - 10]) return false;
  }
  return true;
}

// The published encryption of one block of four big-endian words under any 128-byte schedule.
void EncryptWords(const Schedule& cv, std::uint16_t w[4]) {
  const CryptoPP::byte* f = kCryptoppFTable;
  for (int step = 1; step <= 32; ++step) {
    const std::uint8_t* k = cv.data() + 4 * (step - 1);
    const std::uint8_t g1 = w[0] >> 8, g2 = w[0] & 0xFF;
    const std::uint8_t g3 = f[g2 ^ k[0]] ^ g1;
    const std::uint8_t g4 = f[g3 ^ k[1]] ^ g2;
    const std::uint8_t g5 = f[g4 ^ k[2]] ^ g3;
    const std::uint8_t g6 = f[g5 ^ k[3]] ^ g4;
    const std::uint16_t g = static_cast<std::uint16_t>(g5 << 8 | g6);
    const std::uint16_t counter = static_cast<std::uint16_t>(step);
    const bool rule_a = (step - 1) / 8 % 2 == 0;
    const std::uint16_t w1 = w[0], w2 = w[1], w3 = w[2], w4 = w[3];
    if (rule_a) {
      w[0] = g ^ w4 ^ counter;
      w[1] = g;
      w[2] = w2;
      w[3] = w3;
    } else {
      w[0] = w4;
      w[1] = g;
      w[2] = w1 ^ w2 ^ counter;
      w[3] = w3;
    }
  }
}

void EncryptBlockOwn(const Schedule& cv, std::uint8_t* block) {
  std::uint16_t w[4];
  for (int i = 0; i < 4; ++i)
    w[i] = static_cast<std::uint16_t>(block[2 * i] << 8 | block[2 * i + 1]);
  EncryptWords(cv, w);
  for (int i = 0; i < 4; ++i) {
    block[2 * i] = static_cast<std::uint8_t>(w[i] >> 8);
    block[2 * i + 1] = static_cast<std::uint8_t>(w[i]);
  }
}

void ReverseBlocks(Bytes& b) {
  for (std::size_t off = 0; off + 8 <= b.size(); off += 8) std::reverse(&b[off], &b[off] + 8);
}

Bytes CryptoppKey(const Schedule& s) {
  Bytes key(s.begin(), s.begin() + 10);
  std::reverse(key.begin(), key.end());
  return key;
}

const CryptoPP::byte kZeroIv[8] = {};

// CBC from an all-zero chaining value over whole blocks.
Bytes CbcEncrypt(const Schedule& s, Bytes data) {
  if (TenPeriodic(s)) {
    const Bytes key = CryptoppKey(s);
    CryptoPP::CBC_Mode<CryptoPP::SKIPJACK>::Encryption enc(key.data(), key.size(), kZeroIv);
    ReverseBlocks(data);
    enc.ProcessData(data.data(), data.data(), data.size());
    ReverseBlocks(data);
    return data;
  }
  std::uint8_t chain[8] = {};
  for (std::size_t off = 0; off < data.size(); off += 8) {
    for (int i = 0; i < 8; ++i) data[off + i] ^= chain[i];
    EncryptBlockOwn(s, &data[off]);
    std::copy(&data[off], &data[off] + 8, chain);
  }
  return data;
}

Bytes CbcDecryptCryptopp(const Schedule& s, Bytes data) {
  if (!TenPeriodic(s)) throw std::logic_error("decryption is only needed for 10-byte keys");
  const Bytes key = CryptoppKey(s);
  CryptoPP::CBC_Mode<CryptoPP::SKIPJACK>::Decryption dec(key.data(), key.size(), kZeroIv);
  ReverseBlocks(data);
  dec.ProcessData(data.data(), data.data(), data.size());
  ReverseBlocks(data);
  return data;
}

void SelfCheck(std::mt19937& rng) {
  const Schedule kat = ScheduleOf({0x00, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11});
  std::uint8_t block[8] = {0x33, 0x22, 0x11, 0x00, 0xDD, 0xCC, 0xBB, 0xAA};
  const std::uint8_t expected[8] = {0x25, 0x87, 0xCA, 0xE2, 0x7A, 0x12, 0xD3, 0x00};
  EncryptBlockOwn(kat, block);
  if (!std::equal(block, block + 8, expected)) throw std::runtime_error("known answer failed");
  if (CbcEncrypt(kat, Bytes(expected, expected + 8)) == Bytes(expected, expected + 8)) {
    throw std::runtime_error("Crypto++ did nothing");
  }
  for (int trial = 0; trial < 2000; ++trial) {
    Bytes key(10), data(24);
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const Schedule s = ScheduleOf(key);
    Bytes own = data;
    std::uint8_t chain[8] = {};
    for (std::size_t off = 0; off < own.size(); off += 8) {
      for (int i = 0; i < 8; ++i) own[off + i] ^= chain[i];
      EncryptBlockOwn(s, &own[off]);
      std::copy(&own[off], &own[off] + 8, chain);
    }
    if (own != CbcEncrypt(s, data)) throw std::runtime_error("own loop and Crypto++ disagree");
    if (CbcDecryptCryptopp(s, own) != data) throw std::runtime_error("Crypto++ round trip");
  }
}

void PutLittleEndian32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A uniform draw in single precision, scaled to 0..2^31-1 in double precision, nearest, ties to
// even, as the sealing turns each draw into a random value.
std::uint32_t RandomValue(std::uint32_t draw_bits) {
  const float u = std::bit_cast<float>(draw_bits);
  return static_cast<std::uint32_t>(std::nearbyint(static_cast<double>(u) * 2147483647.0));
}

// The sealed layout: two random values, the length field, the plain bytes, zero fill to T.
Bytes Seal(const Bytes& plain, std::uint32_t r1, std::uint32_t r2) {
  const std::size_t t = (plain.size() + 12 + 7) / 8 * 8;
  Bytes b(t, 0);
  PutLittleEndian32(b, 0, r1);
  PutLittleEndian32(b, 4, r2);
  PutLittleEndian32(b, 8, static_cast<std::uint32_t>(plain.size()));
  std::copy(plain.begin(), plain.end(), b.begin() + 12);
  return b;
}

std::string Hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t x : b) {
    s.push_back(digits[x >> 4]);
    s.push_back(digits[x & 15]);
  }
  return s;
}

std::string Hex32(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

Bytes Ascii(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

struct Generator {
  std::mt19937 rng{20261222};
  std::string sealed, rejected;

  // A draw k / 2^24 for k in 0..2^24-1: every such number is exact in single precision.
  std::uint32_t NextDraw() {
    const float u = static_cast<float>(rng() >> 8) / 16777216.0f;
    return std::bit_cast<std::uint32_t>(u);
  }

  Bytes RandomBytes(std::size_t n, std::uint8_t lowest) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(lowest + rng() % (256 - lowest));
    return b;
  }

  // A record that opens, sealed from the draws given (or fresh ones).
  // An empty key on the object of the record before seals under that record's key.
  Bytes last_key;
  Bytes Opens(const std::string& name, const Bytes& key, const Bytes& plain, std::uint32_t d1,
              std::uint32_t d2, bool same_object = false, const std::string& note = {}) {
    if (!key.empty() || !same_object) last_key = key;
    const Bytes cipher =
        CbcEncrypt(ScheduleOf(last_key), Seal(plain, RandomValue(d1), RandomValue(d2)));
    if (!note.empty()) sealed += "# " + note + "\n";
    sealed += "Name = " + name + "\nKey = " + Hex(key) + "\n";
    if (same_object) sealed += "Object = same\n";
    sealed += "Draws = " + Hex32(d1) + " " + Hex32(d2) +
              "\nRandom = " + std::to_string(RandomValue(d1)) + " " +
              std::to_string(RandomValue(d2)) + "\nPlain = " + Hex(plain) +
              "\nCipher = " + Hex(cipher) + "\n\n";
    return cipher;
  }
  Bytes Opens(const std::string& name, const Bytes& key, const Bytes& plain) {
    const std::uint32_t d1 = NextDraw();
    return Opens(name, key, plain, d1, NextDraw());
  }
  // A record opened on the object of the record before it.
  Bytes Continues(const std::string& name, const Bytes& key, const Bytes& plain,
                  const std::string& note) {
    const std::uint32_t d1 = NextDraw();
    return Opens(name, key, plain, d1, NextDraw(), true, note);
  }

  // A record that opens without being a sealing the library would make (no draws).
  void OpensAsIs(const std::string& name, const Bytes& key, const Bytes& cipher, const Bytes& plain,
                 const std::string& note) {
    sealed += "# " + note + "\nName = " + name + "\nKey = " + Hex(key) + "\nPlain = " + Hex(plain) +
              "\nCipher = " + Hex(cipher) + "\n\n";
  }

  void Rejected(const std::string& name, const Bytes& key, const Bytes& cipher,
                const std::string& error, const std::string& note) {
    rejected += "# " + note + "\nName = " + name + "\nKey = " + Hex(key) +
                "\nCipher = " + Hex(cipher) + "\nError = 80040000 " + error + "\n\n";
  }

  // A sealed buffer of t bytes whose length field says n, with arbitrary bytes behind it.
  Bytes Forged(const Bytes& key, std::size_t t, std::int32_t n, Bytes* body) {
    Bytes b = RandomBytes(t, 1);
    for (int i : {3, 7}) b[i] &= 0x7F;
    PutLittleEndian32(b, 8, static_cast<std::uint32_t>(n));
    if (body) *body = b;
    return CbcEncrypt(ScheduleOf(key), b);
  }
};

std::string Header(const std::string& what) {
  return "# Vantrel cipher-text vectors: " + what +
         "\n# Made by tests/tools/vector_generator.cpp over Crypto++'s SKIPJACK; do not edit by "
         "hand.\n"
         "# Each record is a block of \"Field = value\" lines ended by a blank line. Key, Plain "
         "and\n"
         "# Cipher are code page 1252 bytes in hex (a cipher text has one character per byte).\n";
}

void Write(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vantrel_vector_generator DIR\n";
    return 2;
  }
  try {
    Generator g;
    SelfCheck(g.rng);
    g.sealed = Header("cipher texts that open") +
               "# Draws are the two uniform draws of the sealing as IEEE single-precision bits,\n"
               "# Random the values they give. \"Object = same\" opens the record on the object\n"
               "# of the record before it instead of a fresh one. Records without Draws are\n"
               "# not sealings the library makes; they only open.\n\n";
    g.rejected = Header("cipher buffers that are refused") +
                 "# Error is the raised number in hex and the description.\n\n";

    const Bytes key10 = Ascii("Vantrel-10");
    // Every fill 7..0 and a plain length on each side of each block boundary.
    for (int n = 0; n <= 20; ++n) {
      Bytes plain = g.RandomBytes(static_cast<std::size_t>(n), 1);
      g.Opens("plain-length-" + std::to_string(n), key10, plain);
    }
    g.Opens("plain-length-40", key10, g.RandomBytes(40, 0));

    // Key lengths around 10 and 128; the schedule repeats the key's bytes or cuts them at 128.
    const Bytes plain13 = Ascii("Thirteen byte");
    g.Opens("key-length-0", {}, plain13);
    g.Opens("key-length-1", Ascii("k"), plain13);
    g.Opens("key-length-9", Ascii("nine-char"), plain13);
    g.Opens("key-length-10", Ascii("ten-chars!"), plain13);
    g.Opens("key-length-11", Ascii("eleven-char"), plain13);
    for (std::size_t len : {127u, 128u, 129u, 255u}) {
      g.Opens("key-length-" + std::to_string(len), g.RandomBytes(len, 0x20), plain13);
    }
    Bytes c1;
    for (int b = 0x80; b <= 0x9F; ++b) c1.push_back(static_cast<std::uint8_t>(b));
    g.Opens("key-c1-bytes-all", c1, Ascii("C1 bytes in the key"));
    g.Opens("key-c1-bytes-undefined", {0x81, 0x8D, 0x8F, 0x90, 0x9D, 'k', 0x80, 0x9F, 0xFF, 0xA0},
            {0x80, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x9F});

    // The extremes of the draws; 0.5 * (2^31 - 1) lies halfway and rounds to the even value.
    g.Opens("draws-extremes", key10, Ascii("abc"), 0x00000000, 0x3f7fffff);
    g.Opens("draws-half", key10, Ascii("abc"), 0x3f000000, 0x3f000000);

    // Re-keyed objects: case counts, and an empty key keeps the key last given.
    g.Opens("rekey-first", Ascii("Vantrel Key"), Ascii("under the first key"));
    g.Continues("rekey-case-only", Ascii("vantrel key"),
                Ascii("under the same letters in lower case"), {});
    g.Continues("rekey-empty-keeps-key", {}, Ascii("still under the lower-case key"),
                "An empty key on this object opens under the key before it.");

    // A cipher text with a byte 0 (U+0000) still opens; Encriptar would not return it.
    for (;;) {
      const std::uint32_t d1 = g.NextDraw(), d2 = g.NextDraw();
      const Bytes plain = Ascii("a cipher text holding U+0000");
      const Bytes cipher =
          CbcEncrypt(ScheduleOf(key10), Seal(plain, RandomValue(d1), RandomValue(d2)));
      if (std::find(cipher.begin(), cipher.end(), 0) != cipher.end()) {
        g.Opens("cipher-holds-nul", key10, plain, d1, d2);
        break;
      }
    }

    // Forged length fields at the edges of the size test: T - n = 12 and 19 open, whatever the
    // fill holds.
    for (int gap : {12, 19}) {
      Bytes body;
      const Bytes cipher = g.Forged(key10, 32, 32 - gap, &body);
      g.OpensAsIs("forged-t-minus-n-" + std::to_string(gap), key10, cipher,
                  Bytes(body.begin() + 12, body.begin() + 12 + (32 - gap)),
                  "A length field with T - n = " + std::to_string(gap) +
                      " and non-zero fill opens: nothing but the length is tested.");
    }
    // A changed byte in block 2 garbles that block and flips one bit in the next: the format
    // cannot tell, and the cipher text opens.
    {
      const Bytes plain = Ascii("0123456789abcdefghijklmnopqrstuvwxyzABCD");
      Bytes cipher = CbcEncrypt(ScheduleOf(key10), Seal(plain, 12345, 67890));
      cipher[17] ^= 0x01;
      Bytes opened = CbcDecryptCryptopp(ScheduleOf(key10), cipher);
      g.OpensAsIs("flipped-byte-opens-garbled", key10, cipher,
                  Bytes(opened.begin() + 12, opened.begin() + 12 + 40),
                  "One cipher bit flipped in block 2: the format has no integrity check.");
    }

    // Refused: length fields outside 12 <= T - n <= 19.
    for (std::int32_t gap : {11, 20}) {
      g.Rejected("forged-t-minus-n-" + std::to_string(gap), key10,
                 g.Forged(key10, 32, 32 - gap, nullptr), kIncorrectSize,
                 "T = 32, length field " + std::to_string(32 - gap) + ".");
    }
    const std::pair<const char*, std::int32_t> lengths[] = {
        {"int-min", INT_MIN}, {"int-max", INT_MAX}, {"minus-1", -1}, {"minus-3", -3}};
    for (const auto& [name, n] : lengths) {
      g.Rejected(std::string("forged-length-") + name, key10, g.Forged(key10, 16, n, nullptr),
                 kIncorrectSize, "T = 16, length field " + std::to_string(n) + ".");
    }
    {
      const Bytes plain = Ascii("forty bytes of plain text, to be cut...");
      const Bytes cipher = g.Opens("truncation-source", key10, plain);
      g.Rejected("truncated-last-block", key10, Bytes(cipher.begin(), cipher.end() - 8),
                 kIncorrectSize, "The cipher text above without its last block.");
      Bytes longer = cipher;
      for (int i = 0; i < 8; ++i) longer.push_back(static_cast<std::uint8_t>(0xA5 + i));
      g.Rejected("block-appended", key10, longer, kIncorrectSize,
                 "The cipher text above with a block appended.");
    }
    {
      const Bytes plain = Ascii("wrong key");
      const Bytes cipher = CbcEncrypt(ScheduleOf(key10), Seal(plain, 1, 2));
      const Bytes wrong = Ascii("vantrel-10");
      const Bytes opened = CbcDecryptCryptopp(ScheduleOf(wrong), cipher);
      const std::int32_t n = static_cast<std::int32_t>(opened[8] | opened[9] << 8 |
                                                       opened[10] << 16 | opened[11] << 24);
      if (n >= 0 && 32 - n >= 12 && 32 - n <= 19) throw std::runtime_error("wrong key opens");
      g.Rejected("wrong-key-case", wrong, cipher, kIncorrectSize,
                 "Made under \"Vantrel-10\", opened under \"vantrel-10\".");
    }
    // Lengths no cipher buffer can have.
    for (std::size_t t : {0u, 8u, 10u, 15u, 17u}) {
      g.Rejected("buffer-length-" + std::to_string(t), key10, g.RandomBytes(t, 1),
                 "Invalid cipher buffer length in Skipjack decryption: " + std::to_string(t) +
                     " bytes (a cipher buffer is a multiple of 8 bytes, at least 16)",
                 "Refused before any byte changes.");
    }

    Write(std::string(argv[1]) + "/sealed.txt", g.sealed);
    Write(std::string(argv[1]) + "/rejected.txt", g.rejected);
  } catch (const std::exception& e) {
    std::cerr << "vantrel_vector_generator: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
