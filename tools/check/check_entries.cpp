// Steps 3 and 4: the load's answer, and the eight entry points by name, in the
// binding's own order (camera::kEntries).
#include "check.h"

namespace check {

namespace {

// "_Name@N" among the exports, the callee-pops (__stdcall) spelling of Name.
std::string Decorated(const inspect::PeImage& image, const std::string& name) {
    const std::string prefix = "_" + name + "@";
    for (const std::string& e : image.exports) {
        if (e.size() <= prefix.size() || e.compare(0, prefix.size(), prefix) != 0) continue;
        bool digits = true;
        for (std::size_t i = prefix.size(); i < e.size(); ++i) digits = digits && e[i] >= '0' && e[i] <= '9';
        if (digits) return e;
    }
    return std::string();
}

bool Exported(const inspect::PeImage& image, const std::string& name) {
    for (const std::string& e : image.exports)
        if (e == name) return true;
    return false;
}

}  // namespace

void ReportLoad(const Found& found) {
    Out().Line(L"");
    if (found.module != nullptr)
        Out().Line(L"Loading it as Pairscope does: loaded.");
    else
        Out().Line(L"Loading it as Pairscope does: it fails: " + TheFindings().loadError);
}

// Through the loaded module as the binding resolves them, else (a library that does not
// load) from the file's export table, when that table lies inside the file.
void CheckEntryPoints(const Found& found, camera::CameraLibrary& lib) {
    Findings& findings = TheFindings();
    Out().Line(L"");
    if (found.module == nullptr && (found.image.exportsOutsideFile || !findings.oddFile.empty())) {
        findings.entriesJudged = false;
        Out().Line(L"The eight entry points, by name: not judged, as the file's export table is not inside it.");
        return;
    }
    Out().Line(L"The eight entry points, by name:");
    if (found.module != nullptr) camera::ResolveCameraEntries(lib, found.module);
    for (const camera::CameraEntry& entry : camera::kEntries) {
        const std::string name = entry.name;
        const bool present = found.module != nullptr ? entry.present(lib) : Exported(found.image, name);
        if (present) {
            Out().Line(L"  " + Wide(name) + L": present");
            continue;
        }
        const std::string decorated = Decorated(found.image, name);
        if (!decorated.empty()) {
            findings.calleePopsNames = true;
            Out().Line(L"  " + Wide(name) + L": MISSING; it is exported as " + Wide(decorated) +
                       L": the library uses the callee-pops (__stdcall) convention, while Pairscope calls plain C "
                       L"functions");
        } else {
            Out().Line(L"  " + Wide(name) + L": MISSING");
        }
        // Pairscope goes on without the shut-down call alone.
        if (name == "ExitQueltCam")
            findings.exitMissing = true;
        else
            findings.lackingEntries.push_back(Wide(name));
    }
    if (ExitAloneMissing(findings))
        Out().Line(L"  Without ExitQueltCam Pairscope streams, but keeps the library loaded until it ends.");
}

}  // namespace check
