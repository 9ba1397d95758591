// A bounded, read-only reader of Windows PE images (DLLs and programs): the processor a
// file is built for, whether it is a DLL, the DLLs it imports (at load time and delay-
// loaded), the names it exports and its version block's file version and company.
// It reads a file only through ByteReader, never maps or runs it, and trusts no offset,
// size or count in the file: every one is checked against the file's length and against
// fixed caps before it is followed, so any bytes at all give an answer (possibly "not a
// PE image") in bounded time and memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inspect {

// Random access to a file's bytes.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    virtual uint64_t Size() const = 0;
    // Copies `count` bytes from `offset`; false (and nothing promised in `out`) when the
    // range is not wholly inside the file or cannot be read.
    virtual bool Read(uint64_t offset, void* out, std::size_t count) const = 0;
};

// Bytes already in memory (the fuzzer's input, a test's image).
class MemoryReader : public ByteReader {
public:
    MemoryReader(const void* data, std::size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* out, std::size_t count) const override;

private:
    const uint8_t* data_;
    std::size_t size_;
};

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineArm64 = 0xAA64;

// The caps: a real DLL is far below each of them.
constexpr std::size_t kMaxSections = 96;          // the PE format's own limit
constexpr std::size_t kMaxImportedDlls = 1024;    // import descriptors read per table
constexpr std::size_t kMaxExportNames = 65536;    // names read from the export table
constexpr std::size_t kMaxNameLength = 512;       // bytes of one DLL or export name
constexpr uint32_t kMaxVersionBlockBytes = 65536; // bytes of the version resource read
constexpr std::size_t kMaxResourceEntries = 4096; // entries looked at per resource directory
constexpr uint32_t kMaxManifestBytes = 65536;     // bytes of the manifest resource read

struct PeVersion {
    bool present = false;           // a version block with its fixed part was read
    uint16_t fileVersion[4] = {};   // major, minor, build, revision
    std::u16string companyName;     // its CompanyName string, UTF-16; empty when absent
};

// An assembly that the image's own manifest (resource type 24, id 2, as the loader reads
// a DLL's) says it depends on, as its assemblyIdentity spells it.
struct PeAssembly {
    std::string name;          // "Microsoft.VC90.CRT"
    std::string version;       // "9.0.21022.8"; empty when not given
    std::string processor;     // processorArchitecture: "x86", "amd64", "*"...; empty when not given
};

struct PeImage {
    bool isPe = false;       // "MZ", a PE signature and a COFF header inside the file
    uint16_t machine = 0;    // the COFF header's Machine (kMachine*); 0 when not a PE image
    bool isDll = false;      // the COFF characteristics say DLL
    bool is64Bit = false;    // a PE32+ optional header
    // DLL names as the import tables spell them, each once (compared without case), in
    // the order of the tables.
    std::vector<std::string> imports;       // loaded with the image
    std::vector<std::string> delayImports;  // loaded at a first call
    std::vector<std::string> exports;       // exported names, in the table's order
    PeVersion version;
    std::vector<PeAssembly> assemblies;     // the manifest's dependent assemblies, in its order
    // The bytes the headers say the file holds (the headers and every section's raw
    // data); a file shorter than that is cut short.
    uint64_t claimedSize = 0;
    // True when the export directory is named but lies outside the file: its names are
    // then unknown, not absent.
    bool exportsOutsideFile = false;
    // True when a table was cut short at a cap or by a bad offset: what was read is
    // reported, and the rest is known to be missing.
    bool truncated = false;
};

PeImage ReadPeImage(const ByteReader& file);

// True for a name the loader resolves through the system's API sets ("api-ms-win-..."
// and "ext-ms-...", compared without case) rather than as a file.
bool IsApiSetName(const std::string& dllName);

// "x86" or "x64" (and "ARM64") as Microsoft's downloads name a processor; "unknown" for
// anything else.
const char* ProcessorName(uint16_t machine);

}  // namespace inspect
