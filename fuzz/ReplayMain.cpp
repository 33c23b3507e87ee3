// Runs a fuzz target's entry point once on each input, as libFuzzer replays
// a corpus, so that ordinary builds without libFuzzer test the target's
// checks on its committed corpus. Arguments are files or folders (every
// regular file below one, in name order). A crash or a failed check ends the
// process; the input is named on stderr just before it runs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The input in a buffer of exactly its size, so that AddressSanitizer sees a
// read past its end as in libFuzzer's own runs. 0 is a pass, and so is -1
// (keep the input out of the corpus); other values are reserved.
bool RunOne(const std::string& bytes) {
  std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  const int result = LLVMFuzzerTestOneInput(data.get(), bytes.size());
  return result == 0 || result == -1;
}

bool Collect(const fs::path& path, std::vector<fs::path>& inputs) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) {
    inputs.push_back(path);
    return true;
  }
  if (!fs::is_directory(path, error)) {
    std::cerr << "replay: no such file or folder: " << path.string() << "\n";
    return false;
  }
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error)) {
    if (entry.is_regular_file(error)) found.push_back(entry.path());
  }
  if (error) {
    std::cerr << "replay: cannot list " << path.string() << ": " << error.message() << "\n";
    return false;
  }
  std::sort(found.begin(), found.end());
  inputs.insert(inputs.end(), found.begin(), found.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FILE|FOLDER...\n";
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!Collect(argv[i], inputs)) return 1;
  }
  // A corpus that went missing would make the test pass on nothing.
  if (inputs.empty()) {
    std::cerr << "replay: no input found\n";
    return 1;
  }
  // libFuzzer starts with the empty input too.
  std::cerr << "replay: (empty input)\n";
  if (!RunOne({})) return 1;
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::cerr << "replay: cannot read " << input.string() << "\n";
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::cerr << "replay: " << input.string() << " (" << bytes.size() << " bytes)\n";
    if (!RunOne(bytes)) {
      std::cerr << "replay: the target refused " << input.string() << "\n";
      return 1;
    }
  }
  std::cerr << "replay: " << inputs.size() << " inputs passed\n";
  return 0;
}
