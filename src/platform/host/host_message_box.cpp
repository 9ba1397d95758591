// Message boxes on the host: nobody is there to press OK, so a box is logged and
// returns at once; a test may hook in to act when one appears.
#include <atomic>
#include <string>
#include <utility>

#include "platform/host/host_state.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat {
namespace {

host::detail::HookedLog<std::wstring>& TheBoxes() {
    static host::detail::HookedLog<std::wstring> boxes;
    return boxes;
}

// The owner of the latest box, as a test asks for it.
std::atomic<WindowHandle>& TheLastOwner() {
    static std::atomic<WindowHandle> owner{nullptr};
    return owner;
}

}  // namespace

void ShowMessageBox(const wchar_t* text, WindowHandle owner) {
    TheLastOwner().store(owner);
    TheBoxes().Add(text != nullptr ? std::wstring(text) : std::wstring());
}

namespace host {

std::vector<std::wstring> TakeMessageBoxes() { return TheBoxes().Take(); }

std::vector<std::wstring> PeekMessageBoxes() { return TheBoxes().Peek(); }

WindowHandle LastMessageBoxOwner() { return TheLastOwner().load(); }

void SetMessageBoxHook(std::function<void(const std::wstring&)> hook) { TheBoxes().SetHook(std::move(hook)); }

namespace detail {
void ResetMessageBoxes() {
    TheBoxes().Reset();
    TheLastOwner().store(nullptr);
}
}  // namespace detail

}  // namespace host
}  // namespace plat
