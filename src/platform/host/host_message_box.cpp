// Message boxes on the host: nobody is there to press OK, so a box is logged and
// returns at once; a test may hook in to act when one appears.
#include <mutex>
#include <utility>

#include "platform/host/host_internal.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat {
namespace {

std::mutex g_boxMutex;
std::vector<std::wstring> g_boxes;
std::function<void(const std::wstring&)> g_boxHook;

}  // namespace

void ShowMessageBox(const wchar_t* text) {
    const std::wstring shown = text != nullptr ? std::wstring(text) : std::wstring();
    std::function<void(const std::wstring&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_boxMutex);
        g_boxes.push_back(shown);
        hook = g_boxHook;
    }
    if (hook) hook(shown);
}

namespace host {

std::vector<std::wstring> TakeMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    std::vector<std::wstring> taken;
    taken.swap(g_boxes);
    return taken;
}

std::vector<std::wstring> PeekMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    return g_boxes;
}

void SetMessageBoxHook(std::function<void(const std::wstring&)> hook) {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    g_boxHook = std::move(hook);
}

namespace detail {
void ResetMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    g_boxes.clear();
    g_boxHook = nullptr;
}
}  // namespace detail

}  // namespace host
}  // namespace plat
