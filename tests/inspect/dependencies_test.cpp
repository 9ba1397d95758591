// The dependency walk against a made-up system whose files are the seed images: what is
// found where, what is missing and who provides it, each DLL once, and the walk's order.
#include "inspect/dependencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using inspect::DependencyState;

// A seed that cannot be opened gives an empty vector rather than an error here; the test using it
// then fails on its own checks.
std::vector<uint8_t> Seed(const std::string& name) {
    std::ifstream file(std::string(PAIRSCOPE_PE_SEEDS) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Pairs a MemoryReader with the bytes it reads, so that the fake system can hand out a reader that
// depends on nobody else's buffer.
class OwnedReader : public inspect::ByteReader {
public:
    explicit OwnedReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), reader_(bytes_.data(), bytes_.size()) {}
    uint64_t Size() const override { return reader_.Size(); }
    bool Read(uint64_t offset, void* out, std::size_t count) const override { return reader_.Read(offset, out, count); }

private:
    // Must stay declared before reader_: members are initialised in this order, and reader_ is
    // given a pointer into this vector.
    std::vector<uint8_t> bytes_;
    inspect::MemoryReader reader_;
};

// Files by lower-case path; each holds a seed's bytes (or any bytes).
struct FakeSystem {
    // Keys are lower case. Put and the open callback both pass paths through Lower, so entries
    // should go in through Put; a key with capitals would never be found.
    std::map<std::wstring, std::vector<uint8_t>> files;
    // Unlike the paths, these names and the API sets are compared exactly, capitals included.
    std::set<std::string> knownDlls;
    std::set<std::string> apiSets;

    // Folds only A to Z, which is enough for the paths used here.
    static std::wstring Lower(std::wstring s) {
        for (wchar_t& c : s)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        return s;
    }
    // A second Put on the same path replaces the first, even when the two differ only in case.
    void Put(const std::wstring& path, const std::vector<uint8_t>& bytes) { files[Lower(path)] = bytes; }

    // The callbacks hold a pointer to this object, so it must outlive the returned system. They
    // look at its members when called, so files added later are seen as well.
    inspect::DependencySystem System() {
        inspect::DependencySystem s;
        s.systemFolder = L"C:\\windows\\system32\\";
        s.windowsFolder = L"C:\\windows\\";
        // The search order the cases rely on: the library's own folder, the system folder, the
        // Windows folder, then C:\sdk\bin, which plays the part of PATH.
        s.searchFolders = [](const std::wstring& folder) {
            return std::vector<std::wstring>{folder, L"C:\\windows\\system32", L"C:\\windows", L"C:\\sdk\\bin"};
        };
        s.isKnownDll = [this](const std::string& n) { return knownDlls.count(n) != 0; };
        s.apiSetPresent = [this](const std::string& n) { return apiSets.count(n) != 0; };
        s.open = [this](const std::wstring& path) -> std::unique_ptr<inspect::ByteReader> {
            const auto it = files.find(Lower(path));
            if (it == files.end()) return nullptr;
            // The vector is copied into the reader, so a reader stays usable whatever happens to
            // the map.
            return std::unique_ptr<inspect::ByteReader>(new OwnedReader(it->second));
        };
        return s;
    }
};

// Returns the first entry with exactly this spelling, or null. The pointer goes into the report,
// so it holds only as long as the report does.
const inspect::Dependency* Find(const inspect::DependencyReport& r, const std::string& name) {
    for (const auto& d : r.dlls)
        if (d.name == name) return &d;
    return nullptr;
}

struct Expect {
    const char* name;
    DependencyState state;
    const wchar_t* path;  // where found; empty when not a file
    int depth;
    const char* neededBy;
};

// The camera seed (x86) imports KERNEL32, VCRUNTIME140 and the CRT's API set, and
// delay-loads vendor_plugin.dll.
struct WalkCase {
    const char* what;
    std::vector<std::pair<std::wstring, std::string>> files;  // path -> seed
    bool crtApiSet;
    // Not the full list: entries left out are not checked. The second case, for instance, says
    // nothing about KERNEL32.
    std::vector<Expect> expected;
};

TEST(Dependencies, ResolvesEachImportAsTheLoaderDoes) {
    // In the third case the search meets an x64 runtime in C:\cam, goes past it because the
    // library is x86, finds none in system32 and takes the one in C:\windows. In the fourth the
    // runtime in C:\cam does match, so its own import is followed: vendor_transport.dll appears at
    // depth 2, needed by VCRUNTIME140.dll rather than by the library.
    const WalkCase cases[] = {
        {"everything in the system folder; the plug-in beside the library",
         {{L"C:\\windows\\system32\\KERNEL32.dll", "x86-stdcall.dll"},
          {L"C:\\windows\\system32\\VCRUNTIME140.dll", "x86-stdcall.dll"},
          {L"C:\\cam\\vendor_plugin.dll", "x86-stdcall.dll"}},
         true,
         {{"KERNEL32.dll", DependencyState::kFound, L"C:\\windows\\system32\\KERNEL32.dll", 1, "quelt_CAM.dll"},
          {"VCRUNTIME140.dll", DependencyState::kFound, L"C:\\windows\\system32\\VCRUNTIME140.dll", 1,
           "quelt_CAM.dll"},
          {"api-ms-win-crt-runtime-l1-1-0.dll", DependencyState::kApiSet, L"", 1, "quelt_CAM.dll"},
          {"vendor_plugin.dll", DependencyState::kFound, L"C:\\cam\\vendor_plugin.dll", 1, "quelt_CAM.dll"}}},
        {"no runtime, no CRT, the plug-in on PATH",
         {{L"C:\\windows\\system32\\KERNEL32.dll", "x86-stdcall.dll"},
          {L"C:\\sdk\\bin\\vendor_plugin.dll", "x86-stdcall.dll"}},
         false,
         {{"VCRUNTIME140.dll", DependencyState::kMissing, L"", 1, "quelt_CAM.dll"},
          {"api-ms-win-crt-runtime-l1-1-0.dll", DependencyState::kApiSetMissing, L"", 1, "quelt_CAM.dll"},
          {"vendor_plugin.dll", DependencyState::kFound, L"C:\\sdk\\bin\\vendor_plugin.dll", 1, "quelt_CAM.dll"}}},
        {"a 64-bit runtime beside the library is passed over for the system's",
         {{L"C:\\windows\\system32\\KERNEL32.dll", "x86-stdcall.dll"},
          {L"C:\\cam\\VCRUNTIME140.dll", "x64-camera.dll"},
          {L"C:\\windows\\VCRUNTIME140.dll", "x86-stdcall.dll"}},
         true,
         {{"VCRUNTIME140.dll", DependencyState::kFound, L"C:\\windows\\VCRUNTIME140.dll", 1, "quelt_CAM.dll"}}},
        {"the vendor's runtime beside the library needs a DLL that is missing",
         {{L"C:\\windows\\system32\\KERNEL32.dll", "x86-stdcall.dll"},
          {L"C:\\cam\\VCRUNTIME140.dll", "x86-runtime.dll"}},
         true,
         {{"VCRUNTIME140.dll", DependencyState::kFound, L"C:\\cam\\VCRUNTIME140.dll", 1, "quelt_CAM.dll"},
          {"vendor_plugin.dll", DependencyState::kMissing, L"", 1, "quelt_CAM.dll"},
          {"vendor_transport.dll", DependencyState::kMissing, L"", 2, "VCRUNTIME140.dll"}}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        for (const auto& f : c.files) fake.Put(f.first, Seed(f.second));
        if (c.crtApiSet) fake.apiSets.insert("api-ms-win-crt-runtime-l1-1-0.dll");
        const std::vector<uint8_t> library = Seed("x86-camera.dll");
        // The library itself is not among the fake files. Its image is read here and passed in
        // with a path, and the path's folder is where the search begins.
        const inspect::PeImage image = inspect::ReadPeImage(inspect::MemoryReader(library.data(), library.size()));
        const inspect::DependencyReport report =
            inspect::FindDependencies(fake.System(), L"C:\\cam\\quelt_CAM.dll", image);
        EXPECT_FALSE(report.capped);
        std::set<std::string> names;
        // insert reports false for a name already in the set, which catches a DLL listed twice
        // under the same spelling.
        for (const auto& d : report.dlls) EXPECT_TRUE(names.insert(d.name).second) << d.name << " listed twice";
        for (const Expect& e : c.expected) {
            const inspect::Dependency* d = Find(report, e.name);
            // Fatal, because the checks below dereference the pointer. A missing entry therefore
            // ends the whole test, not just this case.
            ASSERT_NE(d, nullptr) << e.name;
            EXPECT_EQ(d->state, e.state) << e.name;
            EXPECT_EQ(d->path, e.path) << e.name;
            EXPECT_EQ(d->depth, e.depth) << e.name;
            EXPECT_EQ(d->neededBy, e.neededBy) << e.name;
        }
    }
}

TEST(Dependencies, FollowsAVendorDllsOwnImportsButNotTheSystems) {
    FakeSystem fake;
    // The system's KERNEL32 is given imports of its own here (the camera seed's): they are
    // the system's business and not followed. A copy of a known DLL beside the library
    // is not the one used.
    fake.Put(L"C:\\windows\\system32\\KERNEL32.dll", Seed("x86-camera.dll"));
    // C:\cam comes first in the search order, so only this entry makes the system's copy win over
    // the one beside the library.
    fake.knownDlls.insert("KERNEL32.dll");
    fake.Put(L"C:\\cam\\KERNEL32.dll", Seed("x86-stdcall.dll"));
    fake.Put(L"C:\\cam\\VCRUNTIME140.dll", Seed("x86-stdcall.dll"));
    // These files also give the first walk something to find if it wrongly followed KERNEL32: the
    // camera seed's imports would then join the list and the count below would exceed one.
    fake.Put(L"C:\\cam\\vendor_plugin.dll", Seed("x86-camera.dll"));
    const std::vector<uint8_t> library = Seed("x86-stdcall.dll");
    const inspect::PeImage image = inspect::ReadPeImage(inspect::MemoryReader(library.data(), library.size()));
    const inspect::DependencyReport report = inspect::FindDependencies(fake.System(), L"C:\\cam\\quelt_CAM.dll", image);
    ASSERT_EQ(report.dlls.size(), 1u) << "the system's KERNEL32 is not followed";
    EXPECT_EQ(report.dlls[0].path, L"C:\\windows\\system32\\KERNEL32.dll");

    // The camera seed's plug-in is itself the camera seed: its imports are walked once,
    // one level down, and nothing is listed twice.
    const std::vector<uint8_t> camera = Seed("x86-camera.dll");
    const inspect::PeImage cameraImage = inspect::ReadPeImage(inspect::MemoryReader(camera.data(), camera.size()));
    const inspect::DependencyReport walked =
        inspect::FindDependencies(fake.System(), L"C:\\cam\\quelt_CAM.dll", cameraImage);
    // The four are KERNEL32, VCRUNTIME140, the CRT's API set and the plug-in. The plug-in imports
    // the same four names, itself included, so walking it adds nothing. The API set is not
    // registered here, but a missing dependency is listed too.
    EXPECT_EQ(walked.dlls.size(), 4u);
    const inspect::Dependency* plugin = Find(walked, "vendor_plugin.dll");
    ASSERT_NE(plugin, nullptr);
    // The plug-in is reached through the delay-load table, and the entry keeps that fact beside
    // its state.
    EXPECT_TRUE(plugin->delayLoaded);
    EXPECT_EQ(plugin->state, DependencyState::kFound);
}

// The runtime seed imports "vendor_transport.dll"; each link of the chain is that seed
// with the name's last letter before the dot turned into the next link's digit.
std::vector<uint8_t> ChainLink(int next) {
    // The patch swaps one byte for another, so nothing in the image moves and its offsets stay
    // valid. The name has 20 characters and index 20 - 5 = 15 is the final t: ChainLink(3) imports
    // vendor_transpor3.dll. There is room for one digit, so next must be 0 to 9.
    std::vector<uint8_t> bytes = Seed("x86-runtime.dll");
    const std::string name = "vendor_transport.dll";
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    EXPECT_NE(at, bytes.end());
    *(at + static_cast<std::ptrdiff_t>(name.size() - 5)) = static_cast<uint8_t>('0' + next);
    return bytes;
}

// File names carry one digit, taken modulo 10. Link 10 is therefore vendor_transpor0.dll, and link
// 11 writes link 1 again with the same bytes. That leaves ten files in a ring, the last importing
// the first. As each DLL is listed once, the chain cannot get deeper than ten, so a higher cap
// would need longer names here.
TEST(Dependencies, AChainDeeperThanTheCapStopsAtIt) {
    FakeSystem fake;
    // Links 1 to 11 beside the library: link k imports link k + 1.
    for (int k = 1; k <= 11; ++k)
        fake.Put(L"C:\\cam\\vendor_transpor" + std::to_wstring(k % 10) + L".dll", ChainLink((k + 1) % 10));
    // The library imports link 1, so link k lies at depth k.
    const std::vector<uint8_t> library = ChainLink(1);
    const inspect::PeImage image = inspect::ReadPeImage(inspect::MemoryReader(library.data(), library.size()));
    const inspect::DependencyReport report = inspect::FindDependencies(fake.System(), L"C:\\cam\\quelt_CAM.dll", image);
    // Both halves matter: the report has to say that it was cut short, and the entries must reach
    // exactly the cap, neither stopping a level early nor going one beyond.
    EXPECT_TRUE(report.capped);
    int deepest = 0;
    for (const auto& d : report.dlls) deepest = std::max(deepest, d.depth);
    EXPECT_EQ(deepest, inspect::kMaxDependencyDepth);
}

TEST(Dependencies, NamesWhoProvidesTheWellKnownRuntimes) {
    struct Case {
        const char* dll;
        uint16_t machine;
        const char* contains;
    };
    // The rows mix upper and lower case on purpose of the lookup, which ignores it, and the
    // machine decides between the x86 and x64 package. Only a part of each answer is compared, so
    // the wording around it may change.
    const Case cases[] = {
        {"VCRUNTIME140.dll", inspect::kMachineI386, "Visual C++ 2015-2022 Redistributable (x86)"},
        {"vcruntime140_1.dll", inspect::kMachineAmd64, "Visual C++ 2015-2022 Redistributable (x64)"},
        {"MSVCP140.dll", inspect::kMachineAmd64, "vc_redist.x64.exe"},
        {"msvcp100.dll", inspect::kMachineI386, "Visual C++ 2010 Redistributable (x86)"},
        {"MSVCR110.DLL", inspect::kMachineI386, "Visual C++ 2012 Redistributable (x86)"},
        {"msvcr120.dll", inspect::kMachineAmd64, "Visual C++ 2013 Redistributable (x64)"},
        {"api-ms-win-crt-runtime-l1-1-0.dll", inspect::kMachineI386, "KB2999226"},
        {"ucrtbase.dll", inspect::kMachineI386, "Universal C Runtime"},
        {"MSVCP140D.dll", inspect::kMachineI386, "debug build"},
    };
    for (const Case& c : cases)
        EXPECT_NE(inspect::RuntimeProvider(c.dll, c.machine).find(c.contains), std::string::npos) << c.dll;
    // Every runtime the table knows, by release, each spelt here on its own so that a
    // mistyped row of the table fails.
    struct Release {
        // The release as it appears in the provider's text; the DLL names beside it have no
        // extension, because the loop builds two file names from each.
        const char* release;
        std::vector<const char*> dlls;
    };
    const Release releases[] = {
        {"2005", {"msvcr80", "msvcp80"}},
        {"2008", {"msvcr90", "msvcp90"}},
        {"2010", {"msvcr100", "msvcp100"}},
        {"2012", {"msvcr110", "msvcp110"}},
        {"2013", {"msvcr120", "msvcp120"}},
        {"2015-2022",
         {"msvcp140", "msvcp140_1", "msvcp140_2", "msvcp140_atomic_wait", "msvcp140_codecvt_ids", "vcruntime140",
          "vcruntime140_1", "concrt140", "vcomp140"}},
    };
    for (const Release& r : releases) {
        for (const char* dll : r.dlls) {
            const std::string want = std::string("the Microsoft Visual C++ ") + r.release + " Redistributable (x86)";
            // Only the beginning is compared, so the text may go on after the package name. An
            // answer shorter than the expected one is returned whole by substr and still fails.
            EXPECT_EQ(inspect::RuntimeProvider(std::string(dll) + ".dll", inspect::kMachineI386).substr(0, want.size()),
                      want)
                << dll;
            // The debug name puts a d before the extension: msvcr80 becomes msvcr80d.dll, and
            // msvcp140_1 becomes msvcp140_1d.dll. It must be reported as a debug build, not as
            // part of the Redistributable.
            EXPECT_NE(inspect::RuntimeProvider(std::string(dll) + "d.dll", inspect::kMachineI386).find("debug build"),
                      std::string::npos)
                << dll;
        }
    }
    // The VC80 or VC90 in the name picks the release, whichever library follows it and in whatever
    // case. An assembly that belongs to no Visual C++ runtime gives an empty string.
    const std::pair<const char*, const char*> assemblies[] = {
        {"Microsoft.VC80.CRT", "the Microsoft Visual C++ 2005 Redistributable (x86)"},
        {"Microsoft.VC80.MFC", "the Microsoft Visual C++ 2005 Redistributable (x86)"},
        {"microsoft.vc80.atl", "the Microsoft Visual C++ 2005 Redistributable (x86)"},
        {"Microsoft.VC90.CRT", "the Microsoft Visual C++ 2008 Redistributable (x86)"},
        {"Microsoft.VC90.MFCLOC", "the Microsoft Visual C++ 2008 Redistributable (x86)"},
        {"Microsoft.Windows.Common-Controls", ""},
    };
    for (const auto& a : assemblies) EXPECT_EQ(inspect::AssemblyProvider(a.first, inspect::kMachineI386), a.second);
    EXPECT_EQ(inspect::AssemblyProvider("Microsoft.VC90.CRT", inspect::kMachineAmd64),
              "the Microsoft Visual C++ 2008 Redistributable (x64)");
    // Near misses that must give no provider: msvcrt.dll has no version number, vendor_runtime.dll
    // only sounds like a runtime, and the last is an API set but not one of the CRT's.
    for (const char* plain : {"kernel32.dll", "vendor_runtime.dll", "msvcrt.dll", "api-ms-win-core-synch-l1-2-0.dll"})
        EXPECT_EQ(inspect::RuntimeProvider(plain, inspect::kMachineI386), "") << plain;
}

// InFolder adds a backslash only where the folder lacks one, and FolderOf keeps the trailing one.
// Splitting C:\a\b.dll and joining the parts again therefore gives the same path.
TEST(Dependencies, Paths) {
    EXPECT_EQ(inspect::InFolder(L"C:\\a", L"b.dll"), L"C:\\a\\b.dll");
    EXPECT_EQ(inspect::InFolder(L"C:\\a\\", L"b.dll"), L"C:\\a\\b.dll");
    EXPECT_EQ(inspect::FolderOf(L"C:\\a\\b.dll"), L"C:\\a\\");
    EXPECT_EQ(inspect::FileNameOf(L"C:\\a\\b.dll"), L"b.dll");
}

}  // namespace
