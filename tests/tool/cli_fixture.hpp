// The tessel command as a process for the tests: a folder of its own for each
// test, the command run with arguments and standard input, and the personnel
// record of the standards in BER, DER and both PER variants.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tessel_cli_test {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("tessel-cli-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the command with the given arguments and standard input.
  Outcome run(const std::vector<std::string>& args, const std::string& in = "") {
    spit(dir / "stdin", in);
    std::string cmd = shellQuote(TESSEL_CLI);
    for (const std::string& a : args) cmd += " " + shellQuote(a);
    cmd += " <" + shellQuote((dir / "stdin").string()) + " >" + shellQuote((dir / "stdout").string()) + " 2>" +
           shellQuote((dir / "stderr").string());
    return system(cmd);
  }

  // Runs a shell command line; its standard output and error are in the
  // files "stdout" and "stderr" of dir.
  Outcome system(const std::string& cmd) {
    const int raw = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = slurp(dir / "stdout");
    r.err = slurp(dir / "stderr");
    return r;
  }

  fs::path dir;
};

// The arguments of a run, for a test's messages.
inline std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

inline std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// X.690 A.3: the record in BER, components in the order of the definition.
inline const std::string kBer =
    "608185"
    "6110" "1A044A6F686E1A01501A05536D697468"
    "A00A1A084469726563746F72"
    "420133"
    "A10A43083139373130393137"
    "A2126110" "1A044D6172791A01541A05536D697468"
    "A342"
    "311F6111" "1A0552616C70681A01541A05536D697468" "A00A43083139353731313131"
    "311F6111" "1A05537573616E1A01421A054A6F6E6573" "A00A43083139353930373137";

// The same value in DER: SET components in tag order (APPLICATION before context).
inline const std::string kDer =
    "608185"
    "6110" "1A044A6F686E1A01501A05536D697468"
    "420133"
    "A00A1A084469726563746F72"
    "A10A43083139373130393137"
    "A2126110" "1A044D6172791A01541A05536D697468"
    "A342"
    "311F6111" "1A0552616C70681A01541A05536D697468" "A00A43083139353731313131"
    "311F6111" "1A05537573616E1A01421A054A6F6E6573" "A00A43083139353930373137";

// X.691 A.1, aligned and unaligned.
inline const std::string kAper =
    "80044A6F686E015005536D6974680133084469726563746F72083139373130393137044D617279015405536D697468"
    "020552616C7068015405536D69746808313935373131313105537573616E0142054A6F6E6573083139353930373137";
inline const std::string kUper =
    "824ADFA3700D005A7B74F4D0026611134F2CB8FA6FE410C5CB762C1CB16E09370F2F20350169EDD3D340102D2C3B3868"
    "01A80B4F6E9E9A0218B96ADD8B162C4169F5E787700C20595BF765E610C5CB572C1BB16E";

}  // namespace tessel_cli_test
