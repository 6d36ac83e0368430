// The CA certificates of the machine (Debian's ca-certificates package) as
// DER octets: real data for the X.509 tests of the codec and the compiler.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tessel/value.hpp"

namespace tessel::peertest {

inline constexpr const char* kCertificateDir = "/usr/share/ca-certificates";

// The .crt files under kCertificateDir (none where the package is missing).
inline std::vector<std::filesystem::path> certificateFiles() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_directory(kCertificateDir, ec))
    for (const auto& e : fs::recursive_directory_iterator(kCertificateDir, ec))
      if (e.is_regular_file() && e.path().extension() == ".crt") files.push_back(e.path());
  return files;
}

// The DER of every certificate in a PEM file.
inline std::vector<OctetString> certificatesIn(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<OctetString> out;
  std::string line, base64;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "-----BEGIN CERTIFICATE-----") {
      inside = true;
      base64.clear();
    } else if (line == "-----END CERTIFICATE-----" && inside) {
      inside = false;
      OctetString der;
      std::uint32_t bits = 0;
      int count = 0;
      for (char ch : base64) {
        int v;
        if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
        else if (ch == '+') v = 62;
        else if (ch == '/') v = 63;
        else continue;  // padding and blanks
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
          count -= 8;
          der.push_back(static_cast<std::uint8_t>(bits >> count));
        }
      }
      out.push_back(std::move(der));
    } else if (inside) {
      base64 += line;
    }
  }
  return out;
}

}  // namespace tessel::peertest
