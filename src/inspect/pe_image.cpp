// The PE image reader. Every read goes through Fetch, which refuses a range outside the
// file; every offset read from the file is widened to 64 bits before it is added to, so
// no sum wraps; every loop is bounded by a cap of pe_image.h, not by a count the file
// gives.
#include "inspect/pe_image.h"

#include <cstring>

namespace inspect {

bool MemoryReader::Read(uint64_t offset, void* out, std::size_t count) const {
    if (offset > size_ || count > size_ - offset) return false;
    if (count != 0) std::memcpy(out, data_ + offset, count);
    return true;
}

namespace {

constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kDirectoryExport = 0;
constexpr uint32_t kDirectoryImport = 1;
constexpr uint32_t kDirectoryResource = 2;
constexpr uint32_t kDirectoryDelayImport = 13;
constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kResourceTypeManifest = 24;
// The manifest a DLL's activation context is made from (ISOLATIONAWARE_MANIFEST_RESOURCE_ID).
constexpr int64_t kDllManifestId = 2;
// A raw data offset is taken in units of this, rounded down, whenever the file's
// alignment is at least as large: the loader reads a section from there.
constexpr uint32_t kLoaderSectorSize = 512;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

struct DataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

void AddOnce(std::vector<std::string>& names, const std::string& name) {
    for (const std::string& known : names)
        if (SameNameIgnoringCase(known, name)) return;
    names.push_back(name);
}

class Image {
public:
    explicit Image(const ByteReader& file) : file_(file) {}

    bool Fetch(uint64_t offset, void* out, std::size_t count) const { return file_.Read(offset, out, count); }

    bool ReadHeaders(PeImage& result) {
        uint8_t dos[64];
        if (!Fetch(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
        const uint64_t pe = Le32(dos + 0x3C);
        uint8_t coff[24];
        if (!Fetch(pe, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0) return false;
        result.isPe = true;
        result.machine = Le16(coff + 4);
        result.isDll = (Le16(coff + 22) & kCharacteristicDll) != 0;
        const uint16_t sectionCount = Le16(coff + 6);
        const uint16_t optionalSize = Le16(coff + 20);
        const uint64_t optional = pe + 24;

        uint8_t magic[2];
        if (!Fetch(optional, magic, 2)) return true;
        const uint16_t kind = Le16(magic);
        if (kind != kMagicPe32 && kind != kMagicPe32Plus) return true;
        result.is64Bit = kind == kMagicPe32Plus;
        const uint64_t directoriesAt = optional + (result.is64Bit ? 112 : 96);
        uint8_t fixed[112];
        const std::size_t fixedSize = result.is64Bit ? 112 : 96;
        if (optionalSize < fixedSize || !Fetch(optional, fixed, fixedSize)) return true;
        imageBase_ = result.is64Bit ? Le64(fixed + 24) : Le32(fixed + 28);
        headersSize_ = Le32(fixed + 60);
        const uint32_t fileAlignment = Le32(fixed + 36);
        const uint32_t directoryCount = Le32(fixed + (result.is64Bit ? 108 : 92));
        // Only the directories that both the header says it has and its size holds.
        const uint64_t roomFor = (optionalSize - fixedSize) / 8;
        for (uint32_t i = 0; i < 16 && i < directoryCount && i < roomFor; ++i) {
            uint8_t entry[8];
            if (!Fetch(directoriesAt + 8ull * i, entry, 8)) break;
            directories_[i].rva = Le32(entry);
            directories_[i].size = Le32(entry + 4);
        }

        const uint64_t sectionsAt = optional + optionalSize;
        if (sectionCount > kMaxSections) result.truncated = true;
        for (uint32_t i = 0; i < sectionCount && i < kMaxSections; ++i) {
            uint8_t header[40];
            if (!Fetch(sectionsAt + 40ull * i, header, sizeof header)) {
                result.truncated = true;
                break;
            }
            uint32_t rawOffset = Le32(header + 20);
            if (fileAlignment >= kLoaderSectorSize) rawOffset -= rawOffset % kLoaderSectorSize;
            const Section section{Le32(header + 12), Le32(header + 8), Le32(header + 16), rawOffset};
            sections_.push_back(section);
            if (section.rawSize != 0 && uint64_t{section.rawOffset} + section.rawSize > result.claimedSize)
                result.claimedSize = uint64_t{section.rawOffset} + section.rawSize;
        }
        if (headersSize_ > result.claimedSize) result.claimedSize = headersSize_;
        return true;
    }

    // The file offset of an address in the loaded image, if the file holds a byte there.
    bool RvaToOffset(uint64_t rva, uint64_t& offset) const {
        if (rva < headersSize_ && rva < file_.Size()) {
            offset = rva;
            return true;
        }
        for (const Section& s : sections_) {
            if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
                offset = uint64_t{s.rawOffset} + (rva - s.virtualAddress);
                return offset < file_.Size();
            }
        }
        return false;
    }

    // `count` bytes of the loaded image from `rva`. Past a section's raw data but within
    // its virtual size the loaded image holds zeros, and so does what this reads there.
    bool ReadAt(uint64_t rva, void* out, std::size_t count) const {
        for (const Section& s : sections_) {
            if (rva < s.virtualAddress || rva - s.virtualAddress >= s.virtualSize) continue;
            const uint64_t into = rva - s.virtualAddress;
            if (into + count <= s.rawSize || count > s.virtualSize - into) break;  // all in the file, or past the section
            const std::size_t fromFile = into < s.rawSize ? static_cast<std::size_t>(s.rawSize - into) : 0;
            uint8_t* bytes = static_cast<uint8_t*>(out);
            if (fromFile != 0 && !Fetch(uint64_t{s.rawOffset} + into, bytes, fromFile)) return false;
            std::memset(bytes + fromFile, 0, count - fromFile);
            return true;
        }
        uint64_t offset = 0;
        return RvaToOffset(rva, offset) && Fetch(offset, out, count);
    }

    bool ReadU32(uint64_t rva, uint32_t& value) const {
        uint8_t bytes[4];
        if (!ReadAt(rva, bytes, 4)) return false;
        value = Le32(bytes);
        return true;
    }

    // A NUL-terminated 8-bit name; false when it does not end within the cap or the file.
    bool ReadName(uint64_t rva, std::string& name) const {
        uint64_t offset = 0;
        if (!RvaToOffset(rva, offset)) return false;
        name.clear();
        char chunk[64];
        while (name.size() < kMaxNameLength) {
            std::size_t want = sizeof chunk;
            const uint64_t left = file_.Size() > offset ? file_.Size() - offset : 0;
            if (left == 0) return false;
            if (want > left) want = static_cast<std::size_t>(left);
            if (!Fetch(offset, chunk, want)) return false;
            for (std::size_t i = 0; i < want; ++i) {
                if (chunk[i] == '\0') return !name.empty();
                if (name.size() >= kMaxNameLength) return false;
                name.push_back(chunk[i]);
            }
            offset += want;
        }
        return false;
    }

    const DataDirectory& Directory(uint32_t index) const { return directories_[index]; }
    uint64_t ImageBase() const { return imageBase_; }

private:
    const ByteReader& file_;
    uint64_t imageBase_ = 0;
    uint64_t headersSize_ = 0;
    DataDirectory directories_[16];
    std::vector<Section> sections_;
};

// One import table: descriptors of `size` bytes from the directory's address until one
// names no DLL, each DLL's name found by `nameOf` (false: a descriptor to pass over).
template <std::size_t size, typename NameOf>
void ReadImportTable(const Image& image, const DataDirectory& table, std::vector<std::string>& names,
                     PeImage& result, NameOf nameOf) {
    if (table.rva == 0) return;
    for (std::size_t i = 0; i < kMaxImportedDlls; ++i) {
        uint8_t descriptor[size];
        if (!image.ReadAt(uint64_t{table.rva} + uint64_t{size} * i, descriptor, size)) {
            result.truncated = true;
            return;
        }
        uint64_t nameAt = 0;
        if (!nameOf(descriptor, nameAt)) continue;
        if (nameAt == 0) return;  // the descriptor that ends the table
        std::string name;
        if (image.ReadName(nameAt, name))
            AddOnce(names, name);
        else
            result.truncated = true;
    }
    result.truncated = true;
}

void ReadImports(const Image& image, PeImage& result) {
    ReadImportTable<20>(image, image.Directory(kDirectoryImport), result.imports, result,
                        [](const uint8_t* descriptor, uint64_t& nameAt) {
                            nameAt = Le32(descriptor + 12);
                            return true;
                        });
}

void ReadDelayImports(const Image& image, PeImage& result) {
    ReadImportTable<32>(image, image.Directory(kDirectoryDelayImport), result.delayImports, result,
                        [&](const uint8_t* descriptor, uint64_t& nameAt) {
                            nameAt = Le32(descriptor + 4);
                            // Without its first attribute bit the table holds addresses, not
                            // offsets into the image (the oldest linkers' form).
                            if (nameAt == 0 || (Le32(descriptor) & 1) != 0) return true;
                            if (nameAt < image.ImageBase()) {
                                result.truncated = true;
                                return false;
                            }
                            nameAt -= image.ImageBase();
                            return true;
                        });
}

void ReadExports(const Image& image, PeImage& result) {
    const DataDirectory& table = image.Directory(kDirectoryExport);
    if (table.rva == 0) return;
    uint8_t directory[40];
    if (!image.ReadAt(table.rva, directory, sizeof directory)) {
        result.truncated = true;
        result.exportsOutsideFile = true;
        return;
    }
    const uint32_t nameCount = Le32(directory + 24);
    const uint64_t namesAt = Le32(directory + 32);
    for (uint32_t i = 0; i < nameCount; ++i) {
        uint32_t nameRva = 0;
        if (i >= kMaxExportNames || !image.ReadU32(namesAt + 4ull * i, nameRva)) {
            result.truncated = true;
            return;
        }
        std::string name;
        if (image.ReadName(nameRva, name))
            result.exports.push_back(name);
        else
            result.truncated = true;
    }
}

// One entry of a resource directory, picked by id (or the first one when `id` is
// negative); its offset from the resource section's start, with the subdirectory bit.
bool FindResourceEntry(const Image& image, uint64_t base, uint64_t directory, int64_t id, uint32_t& target,
                       PeImage& result) {
    uint8_t header[16];
    if (!image.ReadAt(base + directory, header, sizeof header)) return false;
    const uint32_t count = uint32_t{Le16(header + 12)} + Le16(header + 14);
    for (uint32_t i = 0; i < count; ++i) {
        if (i >= kMaxResourceEntries) {
            result.truncated = true;
            return false;
        }
        uint8_t entry[8];
        if (!image.ReadAt(base + directory + 16 + 8ull * i, entry, sizeof entry)) return false;
        const uint32_t name = Le32(entry);
        if (id < 0 || ((name & 0x80000000u) == 0 && name == static_cast<uint32_t>(id))) {
            target = Le32(entry + 4);
            return true;
        }
    }
    return false;
}

// A resource's bytes (at most `cap` of them): of type `type`, named `id` (its first name
// when negative), its first language.
bool ReadResource(const Image& image, uint32_t type, int64_t id, uint32_t cap, std::vector<uint8_t>& bytes,
                  PeImage& result) {
    const DataDirectory& table = image.Directory(kDirectoryResource);
    if (table.rva == 0) return false;
    const uint64_t base = table.rva;
    uint32_t at = 0;
    if (!FindResourceEntry(image, base, 0, type, at, result) || (at & 0x80000000u) == 0) return false;
    if (!FindResourceEntry(image, base, at & 0x7FFFFFFFu, id, at, result) || (at & 0x80000000u) == 0) return false;
    if (!FindResourceEntry(image, base, at & 0x7FFFFFFFu, -1, at, result) || (at & 0x80000000u) != 0) return false;
    uint8_t data[16];
    if (!image.ReadAt(base + at, data, sizeof data)) return false;
    uint32_t size = Le32(data + 4);
    if (size > cap) {
        size = cap;
        result.truncated = true;
    }
    bytes.resize(size);
    return size != 0 && image.ReadAt(Le32(data), bytes.data(), size);
}

// The value of `attribute="..."` (or '...') inside one XML start tag; empty when absent.
std::string Attribute(const std::string& tag, const std::string& attribute) {
    std::size_t at = 0;
    while ((at = tag.find(attribute, at)) != std::string::npos) {
        const bool wordStart = at == 0 || tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' ||
                               tag[at - 1] == '\r';
        std::size_t i = at + attribute.size();
        at = i;
        if (!wordStart) continue;
        while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\r' || tag[i] == '\n')) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\r' || tag[i] == '\n')) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        const std::size_t end = tag.find(tag[i], i + 1);
        if (end == std::string::npos) return std::string();
        return tag.substr(i + 1, end - i - 1);
    }
    return std::string();
}

// The dependent assemblies of a manifest: each <dependentAssembly>'s <assemblyIdentity>
// (any namespace prefix). Text only: nothing is validated beyond what is read.
void ReadManifestAssemblies(const std::vector<uint8_t>& bytes, PeImage& result) {
    const std::string text(bytes.begin(), bytes.end());
    std::size_t at = 0;
    while ((at = text.find("dependentAssembly", at)) != std::string::npos) {
        const std::size_t identity = text.find("assemblyIdentity", at);
        const std::size_t close = text.find("dependentAssembly", at + 1);
        at += 1;
        if (identity == std::string::npos || (close != std::string::npos && identity > close)) continue;
        const std::size_t end = text.find('>', identity);
        if (end == std::string::npos) return;
        const std::string tag = text.substr(identity, end - identity);
        PeAssembly assembly{Attribute(tag, "name"), Attribute(tag, "version"), Attribute(tag, "processorArchitecture")};
        if (!assembly.name.empty()) result.assemblies.push_back(assembly);
        at = end;
    }
}

// The version block's tree: each node is its length, its value's length, its type, a
// NUL-terminated UTF-16 key, its value and its children, each part 4-byte aligned.
class VersionBlock {
public:
    VersionBlock(const std::vector<uint8_t>& bytes, PeVersion& out) : bytes_(bytes), out_(out) {}

    void Walk(std::size_t at, std::size_t end, int depth) {
        // At most root, StringFileInfo, StringTable and String: deeper is not looked at.
        if (depth > 3) return;
        while (at + 6 <= end) {
            const std::size_t length = Le16(&bytes_[at]);
            if (length < 6 || length > end - at) return;
            Node(at, at + length, depth);
            at = Align(at + length);
        }
    }

private:
    static std::size_t Align(std::size_t at) { return (at + 3) & ~static_cast<std::size_t>(3); }

    std::u16string Text(std::size_t at, std::size_t end) const {
        std::u16string text;
        while (at + 2 <= end) {
            const char16_t c = static_cast<char16_t>(Le16(&bytes_[at]));
            if (c == 0) break;
            text.push_back(c);
            at += 2;
        }
        return text;
    }

    void Node(std::size_t at, std::size_t end, int depth) {
        const std::size_t valueLength = Le16(&bytes_[at + 2]);
        const bool isText = Le16(&bytes_[at + 4]) == 1;
        const std::u16string key = Text(at + 6, end);
        std::size_t value = Align(at + 6 + 2 * (key.size() + 1));
        if (value > end) return;
        // A text value's length counts UTF-16 units; a binary one's, bytes.
        std::size_t valueBytes = isText ? 2 * valueLength : valueLength;
        if (valueBytes > end - value) valueBytes = end - value;
        if (depth == 0) {
            if (key != u"VS_VERSION_INFO" || valueBytes < 52 || Le32(&bytes_[value]) != kFixedFileInfoSignature)
                return;
            out_.present = true;
            const uint32_t ms = Le32(&bytes_[value + 8]);
            const uint32_t ls = Le32(&bytes_[value + 12]);
            out_.fileVersion[0] = static_cast<uint16_t>(ms >> 16);
            out_.fileVersion[1] = static_cast<uint16_t>(ms);
            out_.fileVersion[2] = static_cast<uint16_t>(ls >> 16);
            out_.fileVersion[3] = static_cast<uint16_t>(ls);
        } else if (depth == 1 && key != u"StringFileInfo") {
            return;  // VarFileInfo: languages only
        } else if (depth == 3) {
            if (key == u"CompanyName" && out_.companyName.empty()) out_.companyName = Text(value, end);
            return;
        }
        Walk(Align(value + valueBytes), end, depth + 1);
    }

    const std::vector<uint8_t>& bytes_;
    PeVersion& out_;
};

}  // namespace

PeImage ReadPeImage(const ByteReader& file) {
    PeImage result;
    Image image(file);
    if (!image.ReadHeaders(result)) return result;
    ReadImports(image, result);
    ReadDelayImports(image, result);
    ReadExports(image, result);
    std::vector<uint8_t> version;
    if (ReadResource(image, kResourceTypeVersion, -1, kMaxVersionBlockBytes, version, result)) {
        VersionBlock block(version, result.version);
        block.Walk(0, version.size(), 0);
    }
    std::vector<uint8_t> manifest;
    if (ReadResource(image, kResourceTypeManifest, kDllManifestId, kMaxManifestBytes, manifest, result))
        ReadManifestAssemblies(manifest, result);
    return result;
}

bool IsApiSetName(const std::string& dllName) {
    std::string lower;
    for (char c : dllName) lower.push_back(LowerAscii(c));
    return lower.rfind("api-ms-win-", 0) == 0 || lower.rfind("ext-ms-", 0) == 0;
}

const char* ProcessorName(uint16_t machine) {
    switch (machine) {
        case kMachineI386: return "x86";
        case kMachineAmd64: return "x64";
        case kMachineArm64: return "ARM64";
        default: return "unknown";
    }
}

}  // namespace inspect
