// pe_dump FILE...: the PE reader's view of each file, one line a file, for the
// comparison with pefile (compare_with_pefile.py). Fields, tab-separated: the path,
// isPe, machine, isDll, imports, delay imports, exports (names joined by '|'), the
// version ("a.b.c.d" or "-") and its company (UTF-8).
#include "inspect/pe_image.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? "|" : "") + names[i];
    return text;
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary | std::ios::ate);
        std::vector<uint8_t> bytes(file ? static_cast<std::size_t>(file.tellg()) : 0);
        file.seekg(0);
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const inspect::PeImage image = inspect::ReadPeImage(inspect::MemoryReader(bytes.data(), bytes.size()));
        std::string version = "-";
        if (image.version.present) {
            const uint16_t* v = image.version.fileVersion;
            version = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                      std::to_string(v[3]);
        }
        std::printf("%s\t%d\t%u\t%d\t%s\t%s\t%s\t%s\t%s\n", argv[i], image.isPe ? 1 : 0, image.machine,
                    image.isDll ? 1 : 0, Joined(image.imports).c_str(), Joined(image.delayImports).c_str(),
                    Joined(image.exports).c_str(), version.c_str(), Utf8(image.version.companyName).c_str());
    }
    return 0;
}
