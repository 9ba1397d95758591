// Checks the compiled resources as Windows sees them: this test program links
// res/Pairscope.rc itself, and Pairscope.exe (when the build provides its path) is read
// as a data file. Dialog 102 is decoded from its binary extended template and compared
// with src/app/main_dialog_template.h; the icon group, manifest and version block are checked
// through the resource and version APIs.
#include <windows.h>
#include <shlwapi.h>  // DLLVERSIONINFO

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dib_header_matchers.h"
#include "app/main_dialog_template.h"
#include "pairscope_version.h"  // the project's one version (top-level CMakeLists.txt)

namespace {

// Works out as 1 << 10 | 0x11 = 0x0411, the sublanguage sitting above the ten bits of the primary
// language.
constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);  // 0x0411

// Parameter of the Resources suite; each test runs once per value.
struct ModuleUnderTest {
    const char* name;
    const wchar_t* path;  // empty: this test program
};

// Found by GoogleTest through argument-dependent lookup, so it must stay in the same namespace as
// the struct. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ModuleUnderTest& m, std::ostream* os) { *os << m.name; }

// `out` carries the address of the caller's vector. Returning TRUE keeps the enumeration going;
// stopping at the first hit would hide a resource that exists in a second language.
BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
    reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
    return TRUE;
}

// Resource type ids (the RT_* macros are narrow or wide depending on UNICODE).
constexpr WORD kRtIcon = 3, kRtDialog = 5, kRtString = 6, kRtGroupIcon = 14, kRtVersion = 16,
               kRtManifest = 24;

// Opens the module named by the parameter and gives the tests two views of it: a handle for the
// resource functions and a path for the version functions, which take a file name.
class Resources : public ::testing::TestWithParam<ModuleUnderTest> {
protected:
    void SetUp() override {
        if (GetParam().path[0] == L'\0') {
            // This handle adds no reference to the module, so loaded_ stays false and TearDown
            // leaves it alone.
            module_ = GetModuleHandleW(nullptr);
            wchar_t buffer[MAX_PATH] = {};
            GetModuleFileNameW(nullptr, buffer, MAX_PATH);
            path_ = buffer;
        } else {
            path_ = GetParam().path;
            // Mapping as a data file runs no code from the executable and resolves none of its
            // imports, yet the handle still works with the resource functions.
            module_ = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
            loaded_ = true;
        }
        // A fatal failure here skips the test body but not TearDown, which is why TearDown also
        // checks module_ for null.
        ASSERT_NE(module_, nullptr) << "cannot open " << GetParam().name;
    }
    void TearDown() override {
        if (loaded_ && module_) FreeLibrary(module_);
    }

    // The languages in which resource `id` of type `type` exists.
    std::vector<WORD> Languages(WORD type, WORD id) const {
        std::vector<WORD> languages;
        // The enumeration finishes before the call returns, so passing the address of a local is
        // enough. An absent resource leaves the vector empty, and comparing the result with a
        // one-element vector proves both that the language is there and that no other is.
        EnumResourceLanguagesW(module_, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), CollectLanguage,
                               reinterpret_cast<LONG_PTR>(&languages));
        return languages;
    }

    // The bytes of one resource, empty when it is absent.
    std::vector<uint8_t> Bytes(WORD type, WORD id, WORD language) const {
        HRSRC info = FindResourceExW(module_, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), language);
        if (!info) return {};
        HGLOBAL loaded = LoadResource(module_, info);
        const auto* data = static_cast<const uint8_t*>(LockResource(loaded));
        if (!data) return {};
        // Copies the data out of the mapped module, so the result stays valid after FreeLibrary.
        // The handle from LoadResource needs no release.
        return std::vector<uint8_t>(data, data + SizeofResource(module_, info));
    }

    HMODULE module_ = nullptr;
    // True only when SetUp took a reference that TearDown has to give back.
    bool loaded_ = false;
    std::wstring path_;
};

// ---- Reading an extended dialog template ---------------------------------------------

class TemplateReader {
public:
    // Keeps a reference, not a copy: the vector must outlive the reader, so never pass a
    // temporary. The reader is a forward cursor, and calls must follow the field order of the
    // template because each read moves the position.
    explicit TemplateReader(const std::vector<uint8_t>& data) : data_(data) {}
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t Dword() { return Word() | static_cast<uint32_t>(Word()) << 16; }
    int16_t Short() { return static_cast<int16_t>(Word()); }
    // The other reads all go through here, so this one bounds check covers them. A truncated
    // template ends the test with an exception instead of reading past the vector.
    uint8_t Byte() {
        if (pos_ >= data_.size()) throw std::out_of_range("past the template's end");
        return data_[pos_++];
    }
    std::wstring String() {
        std::wstring s;
        // Consumes the terminating zero without storing it, leaving the position on the field
        // after the string.
        for (wchar_t c; (c = static_cast<wchar_t>(Word())) != 0;) s += c;
        return s;
    }
    // sz_Or_Ord: 0 (none), 0xFFFF followed by an ordinal, or a string.
    std::wstring StringOrOrdinal(int* ordinal) {
        *ordinal = -1;
        // The first word decides the form. For example FFFF 0080 yields ordinal 0x80 and an empty
        // string, while 0000 yields an empty string with ordinal -1 and consumes just that word.
        const uint16_t first = Word();
        if (first == 0) return L"";
        if (first == 0xFFFF) {
            *ordinal = Word();
            return L"";
        }
        // The word already read was the string's first character, so step back two bytes and read
        // it again as part of the string.
        pos_ -= 2;
        return String();
    }
    // Rounds up to a multiple of four counted from the template's start: 61 becomes 64, and 64
    // stays 64.
    void AlignDword() { pos_ = (pos_ + 3) & ~size_t{3}; }
    size_t Position() const { return pos_; }

private:
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
};

TEST_P(Resources, MainDialogIsTheExtendedTemplateOfTheTable) {
    EXPECT_EQ(Languages(kRtDialog, IDD_MAIN_DIALOG), std::vector<WORD>{kJapanese});
    const std::vector<uint8_t> data = Bytes(kRtDialog, IDD_MAIN_DIALOG, kJapanese);
    ASSERT_FALSE(data.empty());
    const dlgtpl::DialogTemplate& want = dlgtpl::kMainDialog;

    TemplateReader t(data);
    // From here on the reads mirror the binary layout one by one. Adding, dropping or moving one
    // shifts all later comparisons.
    EXPECT_EQ(t.Word(), 1);       // dlgVer
    EXPECT_EQ(t.Word(), 0xFFFF);  // signature of an extended template
    EXPECT_EQ(t.Dword(), 0u);     // help id
    EXPECT_EQ(t.Dword(), want.exStyle);
    EXPECT_EQ(t.Dword(), want.style);
    const int count = t.Word();
    // Fatal because the count drives the loop over want.controls below; a larger number would
    // index past the table.
    ASSERT_EQ(count, dlgtpl::kMainDialogControlCount);
    EXPECT_EQ(t.Short(), want.x);
    EXPECT_EQ(t.Short(), want.y);
    EXPECT_EQ(t.Short(), want.cx);
    EXPECT_EQ(t.Short(), want.cy);
    int ordinal = 0;
    EXPECT_EQ(t.StringOrOrdinal(&ordinal), L"");  // no menu
    // -1 tells an absent field from an ordinal, since both come back as an empty string.
    EXPECT_EQ(ordinal, -1);
    EXPECT_EQ(t.StringOrOrdinal(&ordinal), L"");  // no window class of its own
    EXPECT_EQ(ordinal, -1);
    EXPECT_EQ(t.String(), want.caption);
    // The font fields are in the template only when its style includes DS_SETFONT. Without that
    // bit these reads would swallow the first control's bytes.
    EXPECT_EQ(t.Word(), want.fontPointSize);
    EXPECT_EQ(t.Word(), want.fontWeight);
    EXPECT_EQ(t.Byte(), want.fontItalic ? 1 : 0);
    EXPECT_EQ(t.Byte(), want.fontCharset);
    EXPECT_EQ(t.String(), want.fontFace);

    for (int i = 0; i < count; ++i) {
        const dlgtpl::ControlTemplate& c = want.controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(c.id) + ")");
        // Each control record starts on a DWORD boundary. Aligning before the record rather than
        // after it matters for the final position check, as no padding is expected behind the last
        // control.
        t.AlignDword();
        EXPECT_EQ(t.Dword(), 0u);  // help id
        EXPECT_EQ(t.Dword(), 0u);  // extended style
        EXPECT_EQ(t.Dword(), c.Style());
        EXPECT_EQ(t.Short(), c.x);
        EXPECT_EQ(t.Short(), c.y);
        EXPECT_EQ(t.Short(), c.cx);
        EXPECT_EQ(t.Short(), c.cy);
        // The id takes 32 bits in an extended template, against 16 in the plain one.
        EXPECT_EQ(t.Dword(), static_cast<uint32_t>(c.id));
        // The predefined button class: Microsoft's rc writes its ordinal, windres the
        // class name; the system creates the same window from either.
        const std::wstring windowClass = t.StringOrOrdinal(&ordinal);
        EXPECT_TRUE(ordinal == 0x0080 || (ordinal == -1 && _wcsicmp(windowClass.c_str(), L"Button") == 0))
            << "class ordinal " << ordinal;
        EXPECT_EQ(t.StringOrOrdinal(&ordinal), c.text);
        // A nonzero count would be followed by that many bytes, which this loop does not skip.
        EXPECT_EQ(t.Word(), 0);  // no creation data
    }
    // Nothing may be left over: extra bytes would mean data that the comparisons above never
    // looked at.
    EXPECT_EQ(t.Position(), data.size());
}

// ---- Icon ------------------------------------------------------------------------------

#pragma pack(push, 2)
struct GroupIconEntry {  // GRPICONDIRENTRY
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInRes;
    WORD id;
};
#pragma pack(pop)
// 4 single bytes + 2 words + a DWORD + a word = 14. Default packing would pad the struct to 16,
// and the size would no longer match the stride of the entries in the resource.
static_assert(sizeof(GroupIconEntry) == 14, "GRPICONDIRENTRY layout");

TEST_P(Resources, IconGroupHoldsThirteenImagesThatDecode) {
    EXPECT_EQ(Languages(kRtGroupIcon, IDR_MAINFRAME), std::vector<WORD>{kJapanese});
    const std::vector<uint8_t> group = Bytes(kRtGroupIcon, IDR_MAINFRAME, kJapanese);
    ASSERT_GE(group.size(), 6u);
    WORD header[3];
    std::memcpy(header, group.data(), sizeof header);
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[1], 1);  // icons
    ASSERT_EQ(header[2], 13);
    // 6 bytes of header and 13 entries of 14 bytes make 188, so the copies in the loop stay inside
    // the vector.
    ASSERT_EQ(group.size(), 6 + 13 * sizeof(GroupIconEntry));

    // A multiset, so that an image present twice shows up as a difference instead of merging with
    // its twin.
    std::multiset<std::pair<int, int>> have;
    for (int i = 0; i < 13; ++i) {
        GroupIconEntry e;
        std::memcpy(&e, group.data() + 6 + i * sizeof e, sizeof e);
        // The width is a single byte and cannot hold 256, so the format stores 0 for it.
        const int side = e.width == 0 ? 256 : e.width;
        SCOPED_TRACE("image " + std::to_string(i) + ": " + std::to_string(side) + " px, " +
                     std::to_string(e.bitCount) + " bits");
        have.insert({side, e.bitCount});
        EXPECT_EQ(e.height, e.width);
        EXPECT_EQ(e.planes, 1);
        // The entry holds only the id of its image; the pixels are a separate icon resource that
        // must exist in the same single language.
        EXPECT_EQ(Languages(kRtIcon, e.id), std::vector<WORD>{kJapanese});
        const std::vector<uint8_t> image = Bytes(kRtIcon, e.id, kJapanese);
        ASSERT_EQ(image.size(), e.bytesInRes);
        const bool png = image.size() > 8 && std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
        EXPECT_EQ(png, side == 256);
        if (!png) {
            // An icon image's header counts the colour rows and the mask's: twice the side.
            dibtest::Header bih;
            std::memcpy(&bih, image.data(), sizeof bih);
            EXPECT_THAT(bih, dibtest::IsRgbHeader(side, 2 * side, e.bitCount));
        }
        // TRUE asks for an icon rather than a cursor, and 0x00030000 is the format version the
        // function expects. The const_cast only satisfies its non-const parameter.
        HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image.data()),
                                              static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                              side, side, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr);
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm = {};
        GetObjectW(info.hbmMask, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, side);
        // GetIconInfo creates both bitmaps for the caller, who must delete them apart from the
        // icon. The colour bitmap is null for a black-and-white icon.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    std::multiset<std::pair<int, int>> want;
    // Three depths times four sizes give 12 images; the 256 pixel one below makes 13.
    for (int bits : {4, 8, 32})
        for (int size : {16, 24, 32, 48}) want.insert({size, bits});
    want.insert({256, 32});
    EXPECT_EQ(have, want);

    // The loader picks the PNG image for the largest size.
    const int best = LookupIconIdFromDirectoryEx(const_cast<BYTE*>(group.data()), TRUE, 256, 256,
                                                 LR_DEFAULTCOLOR);
    // `best` is a resource id, not an index into the group, so it can be passed straight to Bytes.
    const std::vector<uint8_t> large = Bytes(kRtIcon, static_cast<WORD>(best), kJapanese);
    ASSERT_GT(large.size(), 8u);
    EXPECT_EQ(std::memcmp(large.data(), "\x89PNG", 4), 0);
}

// ---- Manifest ------------------------------------------------------------------------

// The common controls named must be of this build's own architecture.
#ifdef _WIN64
constexpr const char* kProcessorArchitecture = "processorArchitecture=\"amd64\"";
#else
constexpr const char* kProcessorArchitecture = "processorArchitecture=\"x86\"";
#endif

TEST_P(Resources, ManifestAsksForCommonControls6AsInvokerDpiAware) {
    const WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
    // Id 1 is the one Windows reads for an executable's process manifest.
    EXPECT_EQ(Languages(kRtManifest, 1), std::vector<WORD>{neutral});
    const std::vector<uint8_t> bytes = Bytes(kRtManifest, 1, neutral);
    ASSERT_FALSE(bytes.empty());
    // The manifest is searched as plain text, not parsed, so quoting and spacing inside each
    // fragment must match exactly.
    const std::string xml(bytes.begin(), bytes.end());
    for (const char* part : {
             "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
             "type=\"win32\"", kProcessorArchitecture,
             "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
             "level=\"asInvoker\"", "uiAccess=\"false\"", "true</dpiAware>"}) {
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    }
    // The word may not occur anywhere in the manifest, not even inside an XML comment.
    EXPECT_EQ(xml.find("compatibility"), std::string::npos);
    // Nothing else in a language of its own: only one manifest.
    EXPECT_TRUE(Bytes(kRtManifest, 2, neutral).empty());
}

// ---- Version block -------------------------------------------------------------------

TEST_P(Resources, VersionBlockCarriesTheProjectVersionInJapanese) {
    EXPECT_EQ(Languages(kRtVersion, 1), std::vector<WORD>{kJapanese});
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
    // Zero is how the function reports failure, including a file with no version block.
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // VerQueryValueW returns pointers into `block`, here and below, so the vector must stay alive
    // and unresized while they are used.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Two 16-bit parts share one DWORD: version 1.2 would give 0x00010002.
    const DWORD versionMS = (PAIRSCOPE_VERSION_MAJOR << 16) | PAIRSCOPE_VERSION_MINOR;
    const DWORD versionLS = (PAIRSCOPE_VERSION_PATCH << 16) | PAIRSCOPE_VERSION_TWEAK;
    EXPECT_EQ(fixed->dwFileVersionMS, versionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, versionLS);
    EXPECT_EQ(fixed->dwProductVersionMS, versionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, versionLS);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Four bytes are exactly one language and code page pair. The same pair, written in hex, forms
    // the 041104B0 key used for the strings below.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 0x04B0);

    // The L"" in front of the version macro turns the adjacent narrow literal into a wide one.
    const std::pair<const wchar_t*, const wchar_t*> fixedValues[] = {
        {L"FileDescription", L"Pairscope"},
        {L"FileVersion", L"" PAIRSCOPE_VERSION_TEXT},
        {L"ProductVersion", L"" PAIRSCOPE_VERSION_TEXT},
        {L"InternalName", L"Pairscope.exe"},
        {L"OriginalFilename", L"Pairscope.exe"},
    };
    // Returns a visible marker for a missing entry, so a failure message tells it apart from an
    // entry that is present but empty.
    auto value = [&](const wchar_t* name) -> std::wstring {
        wchar_t* text = nullptr;
        UINT chars = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\041104B0\\") + name;
        if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&text), &chars) || !text)
            return L"<absent>";
        return text;
    };
    for (const auto& [name, text] : fixedValues) EXPECT_EQ(value(name), text) << name;
    // The wizard's placeholders, left unfilled.
    for (const wchar_t* name : {L"CompanyName", L"LegalCopyright", L"ProductName"})
        EXPECT_EQ(value(name).rfind(L"TODO: ", 0), 0u) << name;
    EXPECT_EQ(value(L"CompanyName"), L"TODO: <\u4F1A\u793E\u540D>");
}

TEST_P(Resources, NoApplicationTitleString) {
    // Without string 0xE000 the framework names the application after the executable.
    wchar_t text[64] = {};
    EXPECT_EQ(LoadStringW(module_, 0xE000, text, 64), 0);
    // Strings are stored in blocks of 16, numbered from 1: 0xE000 / 16 + 1 = 3585. An empty result
    // therefore also rules out strings 0xE001 to 0xE00F.
    EXPECT_TRUE(Languages(kRtString, 0xE000 / 16 + 1).empty());
}

#ifdef PAIRSCOPE_EXE_PATH
// The lambda supplies the test name suffix, which may hold only letters, digits and underscores,
// so "Pairscope.exe" itself would be rejected.
INSTANTIATE_TEST_SUITE_P(Modules, Resources,
                         ::testing::Values(ModuleUnderTest{"test program", L""},
                                           ModuleUnderTest{"Pairscope.exe", L"" PAIRSCOPE_EXE_PATH}),
                         [](const auto& info) { return info.index == 0 ? "TestProgram" : "PairscopeExe"; });
#else
INSTANTIATE_TEST_SUITE_P(Modules, Resources,
                         ::testing::Values(ModuleUnderTest{"test program", L""}),
                         [](const auto&) { return "TestProgram"; });
#endif

// The loader honours this program's own manifest: the common controls in use are
// version 6, from the side-by-side store rather than the system folder.
TEST(OwnManifest, ActivatesCommonControls6) {
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    wchar_t path[MAX_PATH] = {};
    // The path must be read before FreeLibrary, after which the handle may no longer be valid.
    GetModuleFileNameW(comctl, path, MAX_PATH);
    FreeLibrary(comctl);
    std::wstring lower(path);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    // A side-by-side folder name starts with the architecture and continues after the version, so
    // only the middle part is searched for.
    EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos)
        << "comctl32 loaded from " << std::string(lower.begin(), lower.end());
}

// FALSE leaves each message to the dialog manager's default handling.
INT_PTR CALLBACK DefaultDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The system builds the dialog from template 102: every control is a button window
// with the template's id, in template (tab) order, under the caption of the table.
TEST(MainDialogWindow, CreatesThirteenButtonsInTemplateOrder) {
    // Creates a modeless dialog, so the call returns at once and no message loop is needed. It
    // reads the template linked into this test program.
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN_DIALOG),
                                     nullptr, DefaultDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    wchar_t text[64] = {};
    GetWindowTextW(dialog, text, 64);
    EXPECT_STREQ(text, dlgtpl::kMainDialog.caption);
    // Masks out this one flag because the system may add other extended styles of its own.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)) & dlgtpl::kWsExAppWindow,
              dlgtpl::kWsExAppWindow);

    int index = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++index) {
        // Stops before a surplus child would index past the table; the count check after the loop
        // catches missing ones.
        ASSERT_LT(index, dlgtpl::kMainDialogControlCount);
        const dlgtpl::ControlTemplate& c = dlgtpl::kMainDialogControls[index];
        SCOPED_TRACE("control " + std::to_string(index) + " (id " + std::to_string(c.id) + ")");
        EXPECT_EQ(GetDlgCtrlID(child), c.id);
        wchar_t className[32] = {};
        GetClassNameW(child, className, 32);
        EXPECT_EQ(_wcsicmp(className, dlgtpl::kButtonClass), 0);
        GetWindowTextW(child, text, 64);
        EXPECT_STREQ(text, c.text);
        const DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        // Only the group and tab stop bits are compared, as the window also carries styles that
        // extraStyle does not describe.
        EXPECT_EQ(style & (dlgtpl::kWsGroup | dlgtpl::kWsTabStop), c.extraStyle);
        // The low four bits of a button's style hold its type, such as push button or check box.
        EXPECT_EQ(style & 0x0F, dlgtpl::ButtonTypeStyle(c.kind));
    }
    EXPECT_EQ(index, dlgtpl::kMainDialogControlCount);
    DestroyWindow(dialog);
}

}  // namespace
