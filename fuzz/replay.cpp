// A fuzz target without libFuzzer: feeds every file of the folders given (in
// name order), and every file given, to LLVMFuzzerTestOneInput once. The
// normal builds replay the kept corpus and the regression inputs this way
// (ctest's fuzz_replay_* tests), under the sanitizers in ./test.sh --sanitize.
// A missing folder holds no inputs.
//
// Usage: TARGET PATH...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::size_t total = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_directory(argv[i], ec)) {
      for (const auto& e : fs::directory_iterator(argv[i], ec))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
    } else if (fs::exists(argv[i], ec)) {
      files.push_back(argv[i]);
    }
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", f.c_str());
        return 1;
      }
      // A buffer of exactly the input's size, as libFuzzer gives, so that
      // AddressSanitizer sees a read past its end.
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
      std::fprintf(stderr, "%s\n", f.c_str());
      LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("%s: %zu input(s)\n", argv[i], files.size());
    total += files.size();
  }
  std::printf("replayed %zu input(s)\n", total);
  return total ? 0 : 1;
}
