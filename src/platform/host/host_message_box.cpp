// Message boxes on the host: nobody is there to press OK, so a box is logged and
// returns at once; a test may hook in to act when one appears.
#include <mutex>
#include <utility>

#include "platform/host/host_internal.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat {
namespace {

struct MessageBoxState {
    std::mutex mutex;
    std::vector<std::wstring> boxes;
    std::function<void(const std::wstring&)> hook;
};

MessageBoxState& TheBoxes() {
    static MessageBoxState state;
    return state;
}

}  // namespace

void ShowMessageBox(const wchar_t* text) {
    const std::wstring shown = text != nullptr ? std::wstring(text) : std::wstring();
    std::function<void(const std::wstring&)> hook;
    {
        MessageBoxState& b = TheBoxes();
        std::lock_guard<std::mutex> lock(b.mutex);
        b.boxes.push_back(shown);
        hook = b.hook;
    }
    if (hook) hook(shown);
}

namespace host {

std::vector<std::wstring> TakeMessageBoxes() {
    MessageBoxState& b = TheBoxes();
    std::lock_guard<std::mutex> lock(b.mutex);
    std::vector<std::wstring> taken;
    taken.swap(b.boxes);
    return taken;
}

std::vector<std::wstring> PeekMessageBoxes() {
    MessageBoxState& b = TheBoxes();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.boxes;
}

void SetMessageBoxHook(std::function<void(const std::wstring&)> hook) {
    MessageBoxState& b = TheBoxes();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.hook = std::move(hook);
}

namespace detail {
void ResetMessageBoxes() {
    MessageBoxState& b = TheBoxes();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.boxes.clear();
    b.hook = nullptr;
}
}  // namespace detail

}  // namespace host
}  // namespace plat
