// Replays a fuzzer's corpus through its target, LLVMFuzzerTestOneInput, with an
// ordinary compiler and no libFuzzer: every seed kept in fuzz/corpus/<target> (each once
// a crash or a new path) runs in the address-sanitized test suite, so a fault that a
// seed was kept for fails `ctest` and not only a fuzzing run. Linked once per target
// (draw_replay with the drawing fuzzer, pe_replay with the PE reader's).
//
// Usage: draw_replay PATH... or pe_replay PATH... (a folder: each regular file in it, by name). Exits 1 when
// no input was found, so a wrong path cannot pass as an empty success.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> InputsOf(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        std::sort(inputs.begin(), inputs.end());
    } else if (std::filesystem::is_regular_file(path)) {
        inputs.push_back(path);
    }
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const std::filesystem::path& input : InputsOf(argv[i])) {
            std::ifstream in(input, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::printf("replay %s (%zu bytes)\n", input.string().c_str(), bytes.size());
            std::fflush(stdout);
            // A copy of exactly the input's length, as libFuzzer hands it: a read past
            // its end is the sanitizer's to see.
            std::vector<uint8_t> data(bytes.begin(), bytes.end());
            LLVMFuzzerTestOneInput(data.data(), data.size());
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
