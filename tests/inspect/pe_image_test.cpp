// The PE reader on the seed images (fuzz/make_pe_seeds.py): what it reads from each,
// and that cut, damaged or lying files give a bounded answer (the address sanitizer
// watches every read in the native build).
#include "inspect/pe_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Seed(const std::string& name) {
    std::ifstream file(std::string(PAIRSCOPE_PE_SEEDS) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inspect::PeImage Read(const std::vector<uint8_t>& bytes) {
    return inspect::ReadPeImage(inspect::MemoryReader(bytes.data(), bytes.size()));
}

uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void PutLe32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The seeds' one section starts at RVA 0x1000 and file offset 0x200.
std::size_t SeedOffset(uint32_t rva) { return rva - 0x1000 + 0x200; }
// The RVA in data directory `index` of a 32-bit seed.
uint32_t SeedDirectory(const std::vector<uint8_t>& b, int index) {
    const std::size_t optional = Le32(b, 0x3C) + 24;
    return Le32(b, optional + 96 + 8 * index);
}

const std::vector<std::string> kEntryPoints = {"ExitQueltCam",   "InitQueltCam",       "QUELT_GetImage",
                                               "QUELT_IsNewFrame", "QUELT_SetResolution", "QUELT_StartCam",
                                               "QUELT_StopCam",  "QUELT_SwitchDevice"};

struct SeedCase {
    const char* file;
    uint16_t machine;
    bool is64Bit;
    std::vector<std::string> imports;
    std::vector<std::string> delayImports;
    std::vector<std::string> exports;
    bool hasVersion;
    uint16_t version[4];
    std::u16string company;
    bool truncated;
};

TEST(PeImage, ReadsEveryTableOfTheSeeds) {
    const SeedCase cases[] = {
        {"x86-camera.dll", inspect::kMachineI386, false,
         {"KERNEL32.dll", "VCRUNTIME140.dll", "api-ms-win-crt-runtime-l1-1-0.dll"}, {"vendor_plugin.dll"},
         kEntryPoints, true, {2, 5, 0, 17}, u"Quelt Imaging", false},
        // KERNEL32 imported twice, the second time as "kernel32.DLL"; two delay-loaded DLLs.
        {"x64-camera.dll", inspect::kMachineAmd64, true, {"KERNEL32.dll", "MSVCP140.dll"},
         {"vendor_plugin.dll", "vendor_codec.dll"}, kEntryPoints, true, {3, 0, 1, 0}, u"Quelt Imaging", false},
        {"x86-stdcall.dll", inspect::kMachineI386, false, {"KERNEL32.dll"}, {},
         {"_ExitQueltCam@0", "_InitQueltCam@32", "_QUELT_GetImage@32"}, false, {0, 0, 0, 0}, u"", false},
        // The section's raw data said to start at 513, read from 512 as the loader does.
        {"x86-section-at-513.dll", inspect::kMachineI386, false, {"KERNEL32.dll"}, {}, {"InitQueltCam"}, false,
         {0, 0, 0, 0}, u"", false},
        // The import table's ending descriptor past the raw data: zeros once loaded.
        {"x86-imports-in-tail.dll", inspect::kMachineI386, false, {"KERNEL32.dll", "USER32.dll"}, {},
         {"InitQueltCam"}, false, {0, 0, 0, 0}, u"", false},
        // The version's type as the last of 4,096 root entries is read; as the 4,097th it
        // lies past the cap.
        {"x86-resources-4096.dll", inspect::kMachineI386, false, {"KERNEL32.dll"}, {}, {}, true, {1, 2, 3, 4},
         u"Quelt Imaging", false},
        {"x86-resources-4097.dll", inspect::kMachineI386, false, {"KERNEL32.dll"}, {}, {}, false, {0, 0, 0, 0}, u"",
         true},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.file);
        const inspect::PeImage image = Read(Seed(c.file));
        EXPECT_TRUE(image.isPe);
        EXPECT_TRUE(image.isDll);
        EXPECT_EQ(image.truncated, c.truncated);
        EXPECT_EQ(image.machine, c.machine);
        EXPECT_EQ(image.is64Bit, c.is64Bit);
        EXPECT_EQ(image.imports, c.imports);
        EXPECT_EQ(image.delayImports, c.delayImports);
        EXPECT_EQ(image.exports, c.exports);
        EXPECT_EQ(image.version.present, c.hasVersion);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(image.version.fileVersion[i], c.version[i]);
        EXPECT_EQ(image.version.companyName, c.company);
    }
}

TEST(PeImage, NotAPeImage) {
    const std::vector<std::vector<uint8_t>> files = {
        {}, {'M'}, {'M', 'Z'}, std::vector<uint8_t>(64, 0), std::vector<uint8_t>(4096, 'x')};
    for (const auto& bytes : files) {
        const inspect::PeImage image = Read(bytes);
        EXPECT_FALSE(image.isPe);
        EXPECT_EQ(image.machine, 0);
        EXPECT_TRUE(image.imports.empty());
    }
    // A PE offset beyond the file, and one that wraps a 32-bit sum.
    for (uint32_t offset : {0x7FFFFFF0u, 0xFFFFFFFCu}) {
        std::vector<uint8_t> bytes = Seed("x86-camera.dll");
        PutLe32(bytes, 0x3C, offset);
        EXPECT_FALSE(Read(bytes).isPe);
    }
}

// Every cut of every seed and every byte of it set to 0xFF: whatever comes out, the
// reads stay inside the file and the lists stay within their caps.
TEST(PeImage, CutAndDamagedSeedsStayInBounds) {
    for (const char* name : {"x86-camera.dll", "x64-camera.dll", "x86-stdcall.dll", "x86-imports-in-tail.dll",
                             "x86-section-at-513.dll"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> seed = Seed(name);
        for (std::size_t length = 0; length < seed.size(); ++length) {
            const std::vector<uint8_t> cut(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(length));
            const inspect::PeImage image = Read(cut);
            // The headers take the first 0x200 bytes; a file cut inside them reads no table.
            if (length < 0x58) {
                EXPECT_FALSE(image.isPe) << length;
            }
            EXPECT_LE(image.exports.size(), seed.size());
        }
        for (std::size_t at = 0; at < seed.size(); ++at) {
            std::vector<uint8_t> damaged = seed;
            damaged[at] = 0xFF;
            const inspect::PeImage image = Read(damaged);
            EXPECT_LE(image.imports.size(), inspect::kMaxImportedDlls);
            EXPECT_LE(image.exports.size(), inspect::kMaxExportNames);
        }
    }
}

TEST(PeImage, CountsTheFileDoesNotHoldAreCutShort) {
    std::vector<uint8_t> bytes = Seed("x86-camera.dll");
    const std::size_t exportDirectory = SeedOffset(SeedDirectory(bytes, 0));
    PutLe32(bytes, exportDirectory + 24, 0xFFFFFFFFu);  // NumberOfNames
    inspect::PeImage image = Read(bytes);
    EXPECT_TRUE(image.truncated);
    EXPECT_LE(image.exports.size(), inspect::kMaxExportNames);
    ASSERT_GE(image.exports.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(image.exports.begin(), image.exports.begin() + 8), kEntryPoints);

    // A name with no end inside the file.
    bytes = Seed("x86-stdcall.dll");
    const std::size_t names = SeedOffset(SeedDirectory(bytes, 1));
    const std::size_t name = SeedOffset(Le32(bytes, names + 12));
    std::memset(&bytes[name], 'A', bytes.size() - name);
    image = Read(bytes);
    EXPECT_TRUE(image.imports.empty());
    EXPECT_TRUE(image.truncated);
}

TEST(PeImage, ApiSetNamesAndProcessors) {
    EXPECT_TRUE(inspect::IsApiSetName("api-ms-win-crt-runtime-l1-1-0.dll"));
    EXPECT_TRUE(inspect::IsApiSetName("API-MS-WIN-CORE-SYNCH-L1-2-0.DLL"));
    EXPECT_TRUE(inspect::IsApiSetName("ext-ms-win-ntuser-window-l1-1-0.dll"));
    EXPECT_FALSE(inspect::IsApiSetName("kernel32.dll"));
    EXPECT_FALSE(inspect::IsApiSetName("my-api-ms-win.dll"));
    EXPECT_STREQ(inspect::ProcessorName(inspect::kMachineI386), "x86");
    EXPECT_STREQ(inspect::ProcessorName(inspect::kMachineAmd64), "x64");
    EXPECT_STREQ(inspect::ProcessorName(0x1234), "unknown");
}

}  // namespace
