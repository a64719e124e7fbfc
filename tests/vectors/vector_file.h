#pragma once
// Reads the vector files of tests/vectors/: records of "Field = value" lines, one blank line
// after each. The GoogleTest driver and the command-line driver share this reader.
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/types.h"

namespace vantrel::testing {

struct Vector {
  std::string name;
  ByteBuffer key;  // code page 1252 bytes of the key text
  bool same_object = false;
  std::optional<std::array<std::uint32_t, 2>> draws;  // single-precision bit patterns
  ByteBuffer plain;
  ByteBuffer cipher;
  std::uint32_t error_number = 0;  // rejected records only
  std::string error;
};

inline ByteBuffer VectorHex(const std::string& hex, const std::string& where) {
  if (hex.size() % 2 != 0) throw std::runtime_error(where + ": odd number of hex digits");
  ByteBuffer out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The directory of the vector files, as the build gives it.
inline std::string VectorPath(const std::string& file) {
  return std::string(VANTREL_VECTOR_DIR) + "/" + file;
}

// Every record of a vector file, in order; a malformed file fails loudly.
inline std::vector<Vector> ReadVectors(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Vector> out;
  Vector current;
  bool open = false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = path + ":" + std::to_string(number);
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      if (open) out.push_back(current);
      current = Vector{};
      open = false;
      continue;
    }
    const std::size_t eq = line.find(" = ");
    if (eq == std::string::npos) throw std::runtime_error(where + ": no \" = \"");
    const std::string field = line.substr(0, eq);
    const std::string value = line.substr(eq + 3);
    open = true;
    if (field == "Name") {
      current.name = value;
    } else if (field == "Key") {
      current.key = VectorHex(value, where);
    } else if (field == "Object") {
      current.same_object = value == "same";
    } else if (field == "Draws") {
      current.draws = {static_cast<std::uint32_t>(std::stoul(value.substr(0, 8), nullptr, 16)),
                       static_cast<std::uint32_t>(std::stoul(value.substr(9, 8), nullptr, 16))};
    } else if (field == "Plain") {
      current.plain = VectorHex(value, where);
    } else if (field == "Cipher") {
      current.cipher = VectorHex(value, where);
    } else if (field == "Error") {
      current.error_number =
          static_cast<std::uint32_t>(std::stoul(value.substr(0, 8), nullptr, 16));
      current.error = value.substr(9);
    } else if (field != "Random") {
      throw std::runtime_error(where + ": unknown field " + field);
    }
  }
  if (open) out.push_back(current);
  return out;
}

}  // namespace vantrel::testing
