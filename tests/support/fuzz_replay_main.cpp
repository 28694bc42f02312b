// The main of a fuzz target in the normal test build: every file named on the
// command line, or found in a folder named there, goes once through the
// target's LLVMFuzzerTestOneInput, as libFuzzer would pass it. The build's
// sanitizers turn a crash, a leak or undefined behaviour into a failed test,
// so every seed and every past finding is checked on each test run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// Files whose names begin with "." (".gitkeep", editors' leftovers) are not inputs.
bool is_input(const fs::path& path) {
    return fs::is_regular_file(path) && !path.filename().string().starts_with(".");
}

// The inputs in a stable order, so a failure names the same file every time.
bool collect(const fs::path& root, std::vector<fs::path>& inputs) {
    std::error_code error;
    if (fs::is_directory(root, error)) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
            if (is_input(entry.path())) found.push_back(entry.path());
        }
        if (error) return false;
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
        return true;
    }
    if (!is_input(root)) return false;
    inputs.push_back(root);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!collect(argv[i], inputs)) {
            std::fprintf(stderr, "cannot read the inputs in %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    for (const fs::path& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 2;
        }
        // Said before the call: a crash then names its input.
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu passed, 0 failed\n", inputs.size());
    return 0;
}
