// Checks the resource sources as text: the main dialog in res/Pairscope.rc against the
// table in src/app/main_dialog_template.h (the host backend builds its dialog from that table,
// so the two must agree control by control), the two manifests, and the layout of
// res/Pairscope.ico.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/main_dialog_template.h"

namespace {

// Turns the resource files into plain values and compares them with what the program expects. For
// the dialog, the script text is split into tokens, a forward-moving reader consumes them with
// names resolved through a symbol table, and the resulting record is compared with the compiled
// table. Syntax the reader does not know raises an exception, which fails the test instead of
// being skipped. The manifests are compared as whole strings, and the icon is decoded by byte
// offset, with its images checked one at a time and then as a set.
const std::string kResDir = PAIRSCOPE_RES_DIR;

std::string ReadFile(const std::string& path) {
    // Binary mode keeps line endings and the icon's bytes exactly as stored.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The table's texts are wide and the script's are bytes. ASCII codes are the same in both, so the
// cast loses nothing; a character above 0x7F throws instead of being cut down to a wrong byte.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) {
        if (*text > 0x7F) throw std::runtime_error("non-ASCII control text");
        out += static_cast<char>(*text);
    }
    return out;
}

// ---- A small reader for the resource script's statements ---------------------------

struct Token {
    enum Kind { Name, Number, String, Punct } kind;
    // For a string, the content without its outer quotes and with doubled quotes made single.
    std::string text;
    // Set for Number tokens; other kinds leave it 0.
    uint32_t value = 0;
};

// Splits resource script text into tokens, dropping comments and preprocessor lines.
std::vector<Token> Tokenize(const std::string& src) {
    std::vector<Token> out;
    size_t i = 0;
    // Stays true across leading blanks, so an indented # still starts a directive; a # after other
    // text on the line becomes an ordinary Punct token.
    bool lineStart = true;
    while (i < src.size()) {
        char c = src[i];
        if (c == '\n') { lineStart = true; ++i; continue; }
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        if (lineStart && c == '#') {
            while (i < src.size() && src[i] != '\n') ++i;
            continue;
        }
        lineStart = false;
        if (src.compare(i, 2, "//") == 0) {
            while (i < src.size() && src[i] != '\n') ++i;
        } else if (src.compare(i, 2, "/*") == 0) {
            size_t end = src.find("*/", i + 2);
            if (end == std::string::npos) throw std::runtime_error("open comment");
            i = end + 2;
        } else if (c == '"') {
            std::string text;
            // A doubled quote stands for one quote inside the string: "a""b" gives a"b.
            // Backslashes get no special treatment and are kept as written.
            for (++i;; ++i) {
                if (i >= src.size()) throw std::runtime_error("open string");
                if (src[i] == '"') {
                    if (i + 1 < src.size() && src[i + 1] == '"') { text += '"'; ++i; continue; }
                    ++i;
                    break;
                }
                text += src[i];
            }
            out.push_back({Token::String, text});
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // Takes letters along with digits, so hex digits and a suffix stay in one token: 0x50L
            // loses its L and gives 80.
            size_t start = i;
            while (i < src.size() && std::isalnum(static_cast<unsigned char>(src[i]))) ++i;
            std::string text = src.substr(start, i - start);
            std::string digits = text;
            if (!digits.empty() && (digits.back() == 'L' || digits.back() == 'l')) digits.pop_back();
            size_t used = 0;
            // Base 0 follows the prefix: 0x is hex and a leading 0 is octal. stoul stops quietly
            // at the first character it cannot use, so the length check below is what rejects
            // 12ab, where only 2 of 4 characters are read.
            unsigned long value = std::stoul(digits, &used, 0);
            if (used != digits.size()) throw std::runtime_error("bad number " + text);
            out.push_back({Token::Number, text, static_cast<uint32_t>(value)});
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = i;
            while (i < src.size() && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '_')) ++i;
            out.push_back({Token::Name, src.substr(start, i - start)});
        } else {
            // A minus sign lands here too, so negative numbers never become Number tokens and
            // Value() refuses them.
            out.push_back({Token::Punct, std::string(1, c)});
            ++i;
        }
    }
    return out;
}

// The #define NAME number lines of a header.
std::map<std::string, uint32_t> ReadDefines(const std::string& header) {
    std::map<std::string, uint32_t> defines;
    std::istringstream lines(header);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string directive, name, value;
        // A line needs three words to count, which passes over an include guard that has no value.
        // Words after the third are ignored, and a third word that does not begin with a number
        // makes stoul throw.
        if (words >> directive >> name >> value && directive == "#define")
            defines[name] = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
    }
    return defines;
}

// A cursor over the token list. The typed readers each consume what they expect and throw on
// anything else, so a caller that returns normally has seen the syntax it asked for.
class ScriptReader {
public:
    ScriptReader(std::vector<Token> tokens, std::map<std::string, uint32_t> symbols)
        : tokens_(std::move(tokens)), symbols_(std::move(symbols)) {}

    // Searches from the current position, not from the start, and stops just after the first
    // match. A failed search leaves the cursor at the end, where Next() throws.
    bool SeekAfterName(const std::string& name) {
        for (; pos_ < tokens_.size(); ++pos_) {
            if (tokens_[pos_].kind == Token::Name && tokens_[pos_].text == name) {
                ++pos_;
                return true;
            }
        }
        return false;
    }
    // Does no bounds check: a token must already have been consumed for each step back.
    void Back() { --pos_; }
    // The reference stays valid after later reads, since the token list is not changed once the
    // reader is built.
    const Token& Next() {
        if (pos_ >= tokens_.size()) throw std::runtime_error("unexpected end of script");
        return tokens_[pos_++];
    }
    std::string Word() {
        const Token& t = Next();
        if (t.kind != Token::Name) throw std::runtime_error("expected a keyword, got " + t.text);
        return t.text;
    }
    std::string Str() {
        const Token& t = Next();
        if (t.kind != Token::String) throw std::runtime_error("expected a string, got " + t.text);
        return t.text;
    }
    void Comma() {
        const Token& t = Next();
        if (t.kind != Token::Punct || t.text != ",")
            throw std::runtime_error("expected a comma, got " + t.text);
    }
    // A number, a known symbol, or several of them joined by '|'.
    uint32_t Value() {
        uint32_t value = 0;
        for (;;) {
            const Token& t = Next();
            if (t.kind == Token::Number) {
                value |= t.value;
            } else if (t.kind == Token::Name && symbols_.count(t.text)) {
                value |= symbols_.at(t.text);
            } else {
                throw std::runtime_error("unknown value " + t.text);
            }
            if (pos_ < tokens_.size() && tokens_[pos_].text == "|") {
                ++pos_;
                continue;
            }
            return value;
        }
    }
    int Int() { return static_cast<int>(Value()); }

private:
    std::vector<Token> tokens_;
    std::map<std::string, uint32_t> symbols_;
    size_t pos_ = 0;
};

// One CONTROL statement, with its fields in the order the script writes them.
struct ScriptControl {
    std::string text;
    int id;
    std::string windowClass;
    uint32_t style;  // as written: CONTROL adds WS_CHILD | WS_VISIBLE itself
    int x, y, cx, cy;
};

// Numbers start at -1 so that a missing statement shows up as a mismatch: without FONT, fontItalic
// stays -1 and cannot pass for the 0 of an upright font.
struct ScriptDialog {
    int id = -1;
    int x = -1, y = -1, cx = -1, cy = -1;
    std::vector<std::string> statements;  // header statements in the order written
    uint32_t style = 0, exStyle = 0;
    std::string caption;
    int fontSize = -1, fontWeight = -1, fontItalic = -1, fontCharset = -1;
    std::string fontFace;
    std::vector<ScriptControl> controls;
};

// Reads the first DIALOGEX in the script and ignores what follows its END. Parsing is deliberately
// narrow: an unlisted statement or symbol throws, so new syntax in the dialog has to be added here
// before the tests can pass.
ScriptDialog ReadMainDialog() {
    auto symbols = ReadDefines(ReadFile(kResDir + "/resource.h"));
    // Win32 names come from windows.h in a real resource build, which the tokenizer does not open,
    // so their values are supplied here. A style used in the dialog but absent from this list
    // makes Value() throw.
    const std::pair<const char*, uint32_t> win32Names[] = {
        {"WS_POPUP", dlgtpl::kWsPopup},           {"WS_CHILD", dlgtpl::kWsChild},
        {"WS_VISIBLE", dlgtpl::kWsVisible},       {"WS_CAPTION", dlgtpl::kWsCaption},
        {"WS_THICKFRAME", dlgtpl::kWsThickFrame}, {"WS_GROUP", dlgtpl::kWsGroup},
        {"WS_TABSTOP", dlgtpl::kWsTabStop},       {"DS_SETFONT", dlgtpl::kDsSetFont},
        {"WS_EX_APPWINDOW", dlgtpl::kWsExAppWindow},
        {"BS_PUSHBUTTON", dlgtpl::kBsPushButton}, {"BS_AUTOCHECKBOX", dlgtpl::kBsAutoCheckBox},
        {"BS_GROUPBOX", dlgtpl::kBsGroupBox},     {"BS_AUTORADIOBUTTON", dlgtpl::kBsAutoRadioButton},
        {"IDCANCEL", static_cast<uint32_t>(plat::kIdCancel)},
    };
    for (const auto& [name, value] : win32Names) symbols[name] = value;

    ScriptReader reader(Tokenize(ReadFile(kResDir + "/Pairscope.rc")), symbols);
    ScriptDialog dlg;
    if (!reader.SeekAfterName("DIALOGEX")) throw std::runtime_error("no DIALOGEX");
    // The dialog's id stands before the keyword. The cursor is just past DIALOGEX, so one step
    // back reaches the keyword and a second reaches the id; Word() then consumes the keyword
    // again.
    reader.Back();
    reader.Back();
    dlg.id = reader.Int();
    reader.Word();
    dlg.x = reader.Int(); reader.Comma();
    dlg.y = reader.Int(); reader.Comma();
    dlg.cx = reader.Int(); reader.Comma();
    // No comma is read after the height, so a help id there makes the next Word() throw.
    dlg.cy = reader.Int();
    for (;;) {
        std::string word = reader.Word();
        if (word == "BEGIN") break;
        dlg.statements.push_back(word);
        if (word == "STYLE") {
            dlg.style = reader.Value();
        } else if (word == "EXSTYLE") {
            dlg.exStyle = reader.Value();
        } else if (word == "CAPTION") {
            dlg.caption = reader.Str();
        } else if (word == "FONT") {
            dlg.fontSize = reader.Int(); reader.Comma();
            dlg.fontFace = reader.Str(); reader.Comma();
            dlg.fontWeight = reader.Int(); reader.Comma();
            dlg.fontItalic = reader.Int(); reader.Comma();
            dlg.fontCharset = reader.Int();
        } else {
            throw std::runtime_error("unexpected dialog statement " + word);
        }
    }
    // Only the generic CONTROL form is accepted; shorthands such as PUSHBUTTON throw. An extended
    // style after the height also throws, because its comma arrives where a keyword is expected.
    for (;;) {
        std::string word = reader.Word();
        if (word == "END") break;
        if (word != "CONTROL") throw std::runtime_error("unexpected control statement " + word);
        ScriptControl c;
        c.text = reader.Str(); reader.Comma();
        c.id = reader.Int(); reader.Comma();
        c.windowClass = reader.Str(); reader.Comma();
        c.style = reader.Value(); reader.Comma();
        c.x = reader.Int(); reader.Comma();
        c.y = reader.Int(); reader.Comma();
        c.cx = reader.Int(); reader.Comma();
        c.cy = reader.Int();
        dlg.controls.push_back(c);
    }
    return dlg;
}

// The 64-bit build's manifest is the 32-bit one with the architecture of the common
// controls changed, and nothing else: the two cannot drift apart.
TEST(Manifests, TheAmd64CopyDiffersOnlyInTheArchitecture) {
    const std::string x86 = ReadFile(kResDir + "/Pairscope.manifest");
    const std::string amd64 = ReadFile(kResDir + "/Pairscope.amd64.manifest");
    const std::string x86Name = "processorArchitecture=\"x86\"";
    const size_t at = x86.find(x86Name);
    ASSERT_NE(at, std::string::npos);
    // Searching from one past the first hit keeps that hit from being counted again.
    EXPECT_EQ(x86.find(x86Name, at + 1), std::string::npos) << "named twice";
    EXPECT_EQ(x86.find("processorArchitecture", at + 1), std::string::npos);
    std::string want = x86;
    // The names differ in length, and replace() shifts the rest of the text accordingly. The
    // comparison is then byte for byte, line endings included.
    want.replace(at, x86Name.size(), "processorArchitecture=\"amd64\"");
    EXPECT_EQ(amd64, want);
}

TEST(ResourceScript, MainDialogHeaderMatchesTable) {
    const ScriptDialog dlg = ReadMainDialog();
    const dlgtpl::DialogTemplate& want = dlgtpl::kMainDialog;
    EXPECT_EQ(dlg.id, want.id);
    EXPECT_EQ(dlg.x, want.x);
    EXPECT_EQ(dlg.y, want.y);
    EXPECT_EQ(dlg.cx, want.cx);
    EXPECT_EQ(dlg.cy, want.cy);
    // Only these statements: no MENU, CLASS or help id of the dialog's own.
    std::vector<std::string> statements = dlg.statements;
    // The order of the header statements does not matter, so it is sorted away. Duplicates survive
    // the sort, so a second STYLE still fails.
    std::sort(statements.begin(), statements.end());
    EXPECT_EQ(statements, (std::vector<std::string>{"CAPTION", "EXSTYLE", "FONT", "STYLE"}));
    EXPECT_EQ(dlg.style, want.style);
    EXPECT_EQ(dlg.exStyle, want.exStyle);
    EXPECT_EQ(dlg.caption, Narrow(want.caption));
    EXPECT_EQ(dlg.fontSize, want.fontPointSize);
    EXPECT_EQ(dlg.fontFace, Narrow(want.fontFace));
    EXPECT_EQ(dlg.fontWeight, want.fontWeight);
    EXPECT_EQ(dlg.fontItalic, want.fontItalic ? 1 : 0);
    EXPECT_EQ(dlg.fontCharset, want.fontCharset);
}

TEST(ResourceScript, MainDialogControlsMatchTableInOrder) {
    const ScriptDialog dlg = ReadMainDialog();
    // Has to stop the test on a mismatch, because the loop indexes the script's controls by the
    // table's count.
    ASSERT_EQ(dlg.controls.size(), static_cast<size_t>(dlgtpl::kMainDialogControlCount));
    for (int i = 0; i < dlgtpl::kMainDialogControlCount; ++i) {
        const dlgtpl::ControlTemplate& want = dlgtpl::kMainDialogControls[i];
        const ScriptControl& have = dlg.controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(want.id) + ")");
        EXPECT_EQ(have.id, want.id);
        EXPECT_EQ(have.text, Narrow(want.text));
        EXPECT_EQ(have.windowClass, Narrow(dlgtpl::kButtonClass));
        // CONTROL implies the child and visible styles, which the table's Style() spells out. A
        // radio button written as 0x00030009 is thus compared as 0x50030009.
        EXPECT_EQ(have.style | dlgtpl::kWsChild | dlgtpl::kWsVisible, want.Style());
        EXPECT_EQ(have.x, want.x);
        EXPECT_EQ(have.y, want.y);
        EXPECT_EQ(have.cx, want.cx);
        EXPECT_EQ(have.cy, want.cy);
    }
}

// The table itself: each camera's radio pair is one group, and the tab stops are the
// controls a keyboard user needs, Start first.
TEST(DialogTable, GroupsAndTabStops) {
    std::vector<int> groupStarts, tabStops;
    for (const auto& c : dlgtpl::kMainDialogControls) {
        // A WS_GROUP control opens a group that runs until the next control with that style, so
        // order in the table decides which controls belong together.
        if (c.extraStyle & dlgtpl::kWsGroup) groupStarts.push_back(c.id);
        if (c.extraStyle & dlgtpl::kWsTabStop) tabStops.push_back(c.id);
        EXPECT_EQ(c.extraStyle & ~(dlgtpl::kWsGroup | dlgtpl::kWsTabStop), 0u) << c.id;
    }
    EXPECT_EQ(groupStarts, (std::vector<int>{IDC_QVGA1, IDC_QVGA2}));
    // Listed in table order, which is also the order in which Tab visits them. One radio button of
    // each pair is a stop; arrow keys move within the pair.
    EXPECT_EQ(tabStops, (std::vector<int>{IDC_START1, IDC_QVGA1, IDC_START2, IDC_QVGA2, plat::kIdCancel,
                                          IDC_DEPTHMAP1, IDC_DEPTHMAP2, IDC_DEPTHONLY1,
                                          IDC_DEPTHONLY2}));
    // 0x40000000 child, 0x10000000 visible, 0x20000 group, 0x10000 tab stop and 9 for an automatic
    // radio button. The group box below has neither group nor tab stop, only type 7. Both checks
    // depend on the controls' positions in the table.
    EXPECT_EQ(dlgtpl::kMainDialogControls[1].Style(), 0x50030009u);  // QVGA 1
    EXPECT_EQ(dlgtpl::kMainDialogControls[7].Style(), 0x50000007u);  // Camera1 group box
}

// ---- Icon file --------------------------------------------------------------------------

uint16_t U16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b.at(at)) | static_cast<uint8_t>(b.at(at + 1)) << 8);
}
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16; }
// PNG stores its numbers high byte first, unlike the rest of the icon file: 00 00 01 00 gives 256.
uint32_t U32BigEndian(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(b.at(at + i));
    return v;
}

// What identifies an image in the final comparison: sorting uses operator<, and comparing the two
// vectors uses operator==.
struct IcoEntry {
    int size, bits;
    bool png;
    bool operator<(const IcoEntry& o) const {
        return std::tie(size, bits, png) < std::tie(o.size, o.bits, o.png);
    }
    bool operator==(const IcoEntry& o) const { return size == o.size && bits == o.bits && png == o.png; }
};

TEST(IconFile, HoldsThirteenImagesOfTheRightKinds) {
    const std::string ico = ReadFile(kResDir + "/Pairscope.ico");
    ASSERT_EQ(U16(ico, 0), 0);
    ASSERT_EQ(U16(ico, 2), 1);  // icon, not cursor
    const int count = U16(ico, 4);
    ASSERT_EQ(count, 13);

    std::vector<IcoEntry> entries;
    for (int i = 0; i < count; ++i) {
        // A 6-byte header comes before directory entries of 16 bytes each, so entry 2 starts at
        // 38.
        const size_t e = 6 + 16 * static_cast<size_t>(i);
        // The side is stored in one byte, where 0 means 256.
        const int side = static_cast<uint8_t>(ico[e]) == 0 ? 256 : static_cast<uint8_t>(ico[e]);
        const int colours = static_cast<uint8_t>(ico[e + 2]);
        const int planes = U16(ico, e + 4);
        const int bits = U16(ico, e + 6);
        const uint32_t length = U32(ico, e + 8);
        const uint32_t offset = U32(ico, e + 12);
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(static_cast<uint8_t>(ico[e + 1]), static_cast<uint8_t>(ico[e]));  // square
        EXPECT_EQ(colours, bits == 4 ? 16 : 0);
        EXPECT_EQ(planes, 1);
        // Widened before adding, so that with a 64-bit size_t a large offset plus length cannot
        // wrap round and appear to fit.
        ASSERT_LE(static_cast<size_t>(offset) + length, ico.size());
        const std::string image = ico.substr(offset, length);
        const bool png = image.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
        entries.push_back({side, bits, png});
        if (png) {
            // After the 8-byte signature and a 4-byte chunk length comes the type of the first
            // chunk, at 12. Its data follows: width at 16, height at 20, then depth and colour
            // type.
            EXPECT_EQ(image.compare(12, 4, "IHDR"), 0);
            EXPECT_EQ(U32BigEndian(image, 16), static_cast<uint32_t>(side));
            EXPECT_EQ(U32BigEndian(image, 20), static_cast<uint32_t>(side));
            EXPECT_EQ(static_cast<uint8_t>(image.at(24)), 8);  // bits per channel
            EXPECT_EQ(static_cast<uint8_t>(image.at(25)), 6);  // RGBA
            continue;
        }
        // BITMAPINFOHEADER, height doubled for the AND mask, then palette, colour rows, mask.
        EXPECT_EQ(U32(image, 0), 40u);
        EXPECT_EQ(static_cast<int>(U32(image, 4)), side);
        EXPECT_EQ(static_cast<int>(U32(image, 8)), 2 * side);
        EXPECT_EQ(U16(image, 12), 1);
        EXPECT_EQ(U16(image, 14), bits);
        EXPECT_EQ(U32(image, 16), 0u);  // BI_RGB
        // Four bytes for each of 2^bits colours: 64 bytes at 4 bits, 1024 at 8 bits, and none at
        // 32.
        const size_t palette = bits <= 8 ? 4u << bits : 0;
        // Rows are padded to whole 4-byte units. A side of 24 at 4 bits is 96 bits, or 12 bytes;
        // its mask row of 24 bits takes 4.
        const size_t colourRow = (static_cast<size_t>(side) * bits + 31) / 32 * 4;
        const size_t maskRow = (static_cast<size_t>(side) + 31) / 32 * 4;
        // Equality also rules out trailing bytes. For 16 pixels at 4 bits: 40 + 64 + (8 + 4) * 16
        // = 296. The mask reads below rely on this layout.
        ASSERT_EQ(image.size(), 40 + palette + (colourRow + maskRow) * side);
        // The mask leaves the corners clear and covers the middle: a drawn icon, not a
        // blank or a filled square.
        const size_t mask = 40 + palette + colourRow * side;
        // A set mask bit means transparent. Rows are stored bottom up, hence the flipped y, and
        // the leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
        auto clear = [&](int x, int y) {  // y from the top
            const size_t row = mask + maskRow * static_cast<size_t>(side - 1 - y);
            return (static_cast<uint8_t>(image.at(row + x / 8)) >> (7 - x % 8) & 1) != 0;
        };
        EXPECT_TRUE(clear(0, 0));
        EXPECT_TRUE(clear(side - 1, side - 1));
        EXPECT_FALSE(clear(side / 2, side / 2));
    }

    // Three depths in four sizes make twelve bitmaps, and the 256-pixel PNG is the thirteenth.
    // Sorting both lists leaves the order inside the file free, while a duplicate or a missing
    // kind still fails.
    std::vector<IcoEntry> want;
    for (int bits : {4, 8, 32})
        for (int size : {16, 24, 32, 48}) want.push_back({size, bits, false});
    want.push_back({256, 32, true});
    std::sort(entries.begin(), entries.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(entries, want);
}

}  // namespace
