// Windows, buttons and device contexts on the host, the counterpart of
// platform_win32_windows.cpp: one record per window, with a rectangle kept relative to
// its parent's client area (there is no frame, so a client area is the whole window), a
// check state, a pixel surface, and the dialog manager's view of it.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/host/host_platform.h"
#include "platform/host/host_state.h"
#include "platform/platform.h"

namespace plat {
namespace {

using hostimpl::HostState;
using hostimpl::TheHostState;
using hostimpl::WindowRecord;

// The caller holds the lock.
WindowRecord* Find(HostState& s, WindowHandle window) {
    // The pointer refers into the record's unique_ptr, so adding or removing other windows leaves
    // it good; it dies with this window's own entry.
    const auto it = s.windows.records.find(window);
    return it == s.windows.records.end() ? nullptr : it->second.get();
}

// The screen position of a window's client origin: its own top-left plus its parents'.
void ScreenOrigin(HostState& s, const WindowRecord* w, int32_t* x, int32_t* y) {
    *x = 0;
    *y = 0;
    // The walk ends at the first parent that has no record, which covers a top-level window's null
    // parent. A child at 10, 20 in a top-level window at 100, 50 gets 110, 70.
    for (const WindowRecord* at = w; at != nullptr; at = Find(s, at->parent)) {
        *x += at->rect.left;
        *y += at->rect.top;
    }
}

void ResizeSurface(WindowRecord* w) {
    const int width = std::max(0, w->rect.right - w->rect.left);
    const int height = std::max(0, w->rect.bottom - w->rect.top);
    // A move that keeps the size keeps the drawn pixels; only a change of size goes on to replace
    // the surface.
    if (width == w->width && height == w->height) return;
    w->width = width;
    w->height = height;
    // Nothing of the old picture is carried over: a window resized to 4 by 3 holds 12 zero pixels.
    // An inverted rectangle was clamped to 0 above, so it gives an empty surface.
    w->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
}

void DestroyLocked(HostState& s, WindowHandle window) {
    // The children are collected first because each recursive call erases from the map, which must
    // not happen while this loop iterates over it.
    std::vector<WindowHandle> children;
    for (const auto& entry : s.windows.records) {
        if (entry.second->parent == window) children.push_back(entry.first);
    }
    for (WindowHandle child : children) DestroyLocked(s, child);
    s.windows.records.erase(window);
}

// Runs `read` on the window's record under the lock; `otherwise` for an unknown window.
template <typename Result, typename Reader>
Result Read(WindowHandle window, Result otherwise, Reader read) {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    const WindowRecord* w = Find(s, window);
    // The reader runs with the mutex held, and std::mutex is not recursive, so it may use Find and
    // ScreenOrigin but none of the functions that lock for themselves. The result type comes from
    // `otherwise`, hence the typed nulls and zeros some callers pass.
    return w != nullptr ? read(s, *w) : otherwise;
}

}  // namespace

WindowHandle GetDlgItemHandle(WindowHandle dialog, int controlId) {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    // Without this check a null dialog would match top-level windows, whose parent is null as
    // well.
    if (Find(s, dialog) == nullptr) return nullptr;
    for (const auto& entry : s.windows.records) {
        // Only direct children are considered, not controls nested deeper. If two share an id, the
        // first in the map's order wins.
        if (entry.second->parent == dialog && entry.second->id == controlId) return entry.first;
    }
    return nullptr;
}

int GetButtonCheck(WindowHandle button) {
    return Read(button, 0, [](HostState&, const WindowRecord& w) { return w.checkState; });
}

void SetButtonCheck(WindowHandle button, int checkState) {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    if (WindowRecord* w = Find(s, button)) w->checkState = checkState;
}

Rect GetWindowRectScreen(WindowHandle window) {
    return Read(window, Rect{0, 0, 0, 0}, [](HostState& s, const WindowRecord& w) {
        int32_t x = 0;
        int32_t y = 0;
        ScreenOrigin(s, &w, &x, &y);
        return Rect{x, y, x + (w.rect.right - w.rect.left), y + (w.rect.bottom - w.rect.top)};
    });
}

Rect ScreenRectToClient(WindowHandle window, Rect screenRect) {
    // For an unknown window the rectangle comes back unconverted, still in screen coordinates.
    return Read(window, screenRect, [&](HostState& s, const WindowRecord& w) {
        int32_t x = 0;
        int32_t y = 0;
        ScreenOrigin(s, &w, &x, &y);
        return Rect{screenRect.left - x, screenRect.top - y, screenRect.right - x, screenRect.bottom - y};
    });
}

void MoveWindowTo(WindowHandle window, const Rect& rect, bool repaint) {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    WindowRecord* w = Find(s, window);
    if (w == nullptr) return;
    // The rectangle is taken as relative to the parent's client area, not to the screen, and
    // children follow without an update because their own rectangles are relative to this window.
    w->rect = rect;
    w->lastMoveRepainted = repaint;
    ResizeSurface(w);
}

DcHandle GetWindowDc(WindowHandle window) {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    if (Find(s, window) == nullptr) return nullptr;
    // Windows and device contexts draw their handles from this one counter, so a device context
    // never gets the value of an existing window.
    void* dc = reinterpret_cast<void*>(s.windows.nextHandle);
    s.windows.nextHandle += 0x10;
    // The handle is stored rather than the record's pointer, so DrawOnDc can notice that the
    // window has since been destroyed.
    s.windows.dcs[dc] = window;
    return dc;
}

void ReleaseWindowDc(WindowHandle window, DcHandle dc) {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    const auto it = s.windows.dcs.find(dc);
    // A release that names the wrong window changes nothing, and the device context still counts
    // in OpenDcCount.
    if (it != s.windows.dcs.end() && it->second == window) s.windows.dcs.erase(it);
}

namespace host {

WindowHandle CreateHostWindow(WindowHandle parent, int id, Rect screenRect) {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    auto w = std::make_unique<WindowRecord>();
    const WindowRecord* p = Find(s, parent);
    // An unknown parent is stored as null, so the window becomes top-level and its rectangle stays
    // in screen coordinates.
    w->parent = p != nullptr ? parent : nullptr;
    w->id = id;
    int32_t x = 0;
    int32_t y = 0;
    if (p != nullptr) ScreenOrigin(s, p, &x, &y);
    // With the parent's origin at 100, 50, the screen rectangle 110, 70, 190, 100 is stored as 10,
    // 20, 90, 50.
    w->rect = Rect{screenRect.left - x, screenRect.top - y, screenRect.right - x, screenRect.bottom - y};
    // The surface takes its size from the rectangle, so this must follow the assignment above.
    ResizeSurface(w.get());
    void* handle = reinterpret_cast<void*>(s.windows.nextHandle);
    s.windows.nextHandle += 0x10;
    s.windows.records[handle] = std::move(w);
    return handle;
}

void DestroyHostWindow(WindowHandle window) {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    DestroyLocked(s, window);
}

bool WindowExists(WindowHandle window) {
    return Read(window, false, [](HostState&, const WindowRecord&) { return true; });
}

WindowHandle GetParentWindow(WindowHandle window) {
    return Read(window, WindowHandle{nullptr}, [](HostState&, const WindowRecord& w) { return w.parent; });
}

int GetWindowId(WindowHandle window) {
    return Read(window, 0, [](HostState&, const WindowRecord& w) { return w.id; });
}

bool LastMoveRepainted(WindowHandle window) {
    return Read(window, false, [](HostState&, const WindowRecord& w) { return w.lastMoveRepainted; });
}

SurfaceDims SurfaceSize(WindowHandle window) {
    return Read(window, SurfaceDims{0, 0},
                [](HostState&, const WindowRecord& w) { return SurfaceDims{w.width, w.height}; });
}

uint32_t ReadPixel(WindowHandle window, int x, int y) {
    return Read(window, uint32_t{0}, [&](HostState&, const WindowRecord& w) {
        if (x < 0 || y < 0 || x >= w.width || y >= w.height) return uint32_t{0};
        // Rows are stored top to bottom without padding: in a surface 4 wide, x 2, y 1 is element
        // 1 * 4 + 2 = 6.
        return w.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w.width) + static_cast<std::size_t>(x)];
    });
}

void FillSurface(WindowHandle window, uint32_t rgb) {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    if (WindowRecord* w = Find(s, window)) std::fill(w->pixels.begin(), w->pixels.end(), rgb);
}

long OpenDcCount() {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    return static_cast<long>(s.windows.dcs.size());
}

}  // namespace host

namespace hostimpl {

WindowRecord* FindWindow(WindowHandle window) {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    // The lock is released on return, so the caller may use the pointer only as long as nothing
    // destroys the window.
    return Find(s, window);
}

std::vector<WindowHandle> ControlsOf(WindowHandle dialog) {
    std::vector<std::pair<int, WindowHandle>> found;
    {
        HostState& s = TheHostState();
        std::lock_guard<std::mutex> lock(s.windows.mutex);
        for (const auto& entry : s.windows.records) {
            // Membership goes by the record's `dialog` field, not by its parent as in
            // GetDlgItemHandle.
            if (entry.second->dialog == dialog) found.emplace_back(entry.second->order, entry.first);
        }
    }
    // The map's order says nothing about the controls' order, so they are sorted by `order`; the
    // copied pairs need no lock.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<WindowHandle> controls;
    for (const auto& entry : found) controls.push_back(entry.second);
    return controls;
}

bool DrawOnDc(DcHandle dc, const std::function<void(uint32_t*, int, int)>& draw) {
    HostState& s = TheHostState();
    std::lock_guard<std::mutex> lock(s.windows.mutex);
    const auto it = s.windows.dcs.find(dc);
    if (it == s.windows.dcs.end()) return false;
    WindowRecord* w = Find(s, it->second);
    if (w == nullptr) return false;
    // The callback runs under the lock, so it must not call functions here that lock again, nor
    // keep the pixel pointer, which a later resize can invalidate.
    draw(w->pixels.data(), w->width, w->height);
    return true;
}

}  // namespace hostimpl
}  // namespace plat
