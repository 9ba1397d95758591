// Windows, buttons and device contexts on the host: an in-memory registry of windows,
// each with a rectangle kept relative to its parent's client area (there is no frame,
// so a client area is the whole window), a check state and a pixel surface.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/host/host_internal.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat {
namespace {

// One record per window. A non-null `parent` names a live window: creation drops an unknown parent
// and destruction takes the children along.
struct HostWindow {
    WindowHandle parent = nullptr;
    int id = 0;
    Rect rect = {0, 0, 0, 0};  // in the parent's client coordinates (screen for top level)
    int checkState = 0;
    bool lastMoveRepainted = false;
    // The size `pixels` was last allocated for, rows top first; kept apart from `rect` so that
    // ResizeSurface can tell a mere move from a change of size.
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The functions below that take a Registry& do not lock; their callers hold `mutex` throughout,
// since the HostWindow pointers they use die when a window is erased.
struct Registry {
    std::mutex mutex;
    // Handles are numbers that are never reused, so a stale handle finds nothing.
    uintptr_t nextHandle = 0x10000;
    std::map<void*, std::unique_ptr<HostWindow>> windows;
    // Device context to window. An entry outlives its window and goes only on release or reset, so
    // the window has to be looked up again at each use.
    std::map<void*, WindowHandle> dcs;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Null is never a key, because handles start at 0x10000, so a null handle finds nothing just as a
// stale one does.
HostWindow* Find(Registry& r, WindowHandle window) {
    const auto it = r.windows.find(window);
    return it == r.windows.end() ? nullptr : it->second.get();
}

// The screen position of a window's client origin: its own top-left plus its parents'.
void ScreenOrigin(Registry& r, const HostWindow* w, int32_t* x, int32_t* y) {
    *x = 0;
    *y = 0;
    // Ends after the top-level window, whose null parent finds nothing. A child at (10, 20) in a
    // parent at (100, 50) gives (110, 70).
    for (const HostWindow* at = w; at != nullptr; at = Find(r, at->parent)) {
        *x += at->rect.left;
        *y += at->rect.top;
    }
}

void ResizeSurface(HostWindow* w) {
    // An inverted rectangle counts as empty: left 10 and right 5 give width 0, not -5, which would
    // become a huge size in the cast below.
    const int width = std::max(0, w->rect.right - w->rect.left);
    const int height = std::max(0, w->rect.bottom - w->rect.top);
    // The same size keeps the pixels, so a window that only moves keeps its drawing; any other
    // size starts again from zeros.
    if (width == w->width && height == w->height) return;
    w->width = width;
    w->height = height;
    w->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
}

void DestroyLocked(Registry& r, WindowHandle window) {
    // The children are collected before any is destroyed, because the recursion erases from the
    // map this loop walks and would invalidate its iterator.
    std::vector<WindowHandle> children;
    for (const auto& entry : r.windows) {
        if (entry.second->parent == window) children.push_back(entry.first);
    }
    for (WindowHandle child : children) DestroyLocked(r, child);
    r.windows.erase(window);
}

}  // namespace

WindowHandle GetDlgItemHandle(WindowHandle dialog, int controlId) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Top-level windows have a null parent, so without this check a null dialog would match them
    // in the loop.
    if (Find(r, dialog) == nullptr) return nullptr;
    // Looks at direct children only. If two share an id, the one with the lower handle, thus the
    // one created first, is returned.
    for (const auto& entry : r.windows) {
        if (entry.second->parent == dialog && entry.second->id == controlId) return entry.first;
    }
    return nullptr;
}

int GetButtonCheck(WindowHandle button) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const HostWindow* w = Find(r, button);
    return w != nullptr ? w->checkState : 0;
}

void SetButtonCheck(WindowHandle button, int checkState) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (HostWindow* w = Find(r, button)) w->checkState = checkState;
}

Rect GetWindowRectScreen(WindowHandle window) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const HostWindow* w = Find(r, window);
    if (w == nullptr) return Rect{0, 0, 0, 0};
    int32_t x = 0;
    int32_t y = 0;
    ScreenOrigin(r, w, &x, &y);
    // The origin already includes the window's own left and top, so only its width and height are
    // added.
    return Rect{x, y, x + (w->rect.right - w->rect.left), y + (w->rect.bottom - w->rect.top)};
}

Rect ScreenRectToClient(WindowHandle window, Rect screenRect) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const HostWindow* w = Find(r, window);
    // With no origin to subtract, an unknown window leaves the rectangle in screen coordinates.
    if (w == nullptr) return screenRect;
    int32_t x = 0;
    int32_t y = 0;
    ScreenOrigin(r, w, &x, &y);
    return Rect{screenRect.left - x, screenRect.top - y, screenRect.right - x,
                screenRect.bottom - y};
}

void MoveWindowTo(WindowHandle window, const Rect& rect, bool repaint) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HostWindow* w = Find(r, window);
    if (w == nullptr) return;
    // Taken as relative to the parent, unlike the screen rectangle CreateHostWindow gets. Children
    // need no update, as their own rectangles are relative to this window.
    w->rect = rect;
    w->lastMoveRepainted = repaint;
    ResizeSurface(w);
}

DcHandle GetWindowDc(WindowHandle window) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Find(r, window) == nullptr) return nullptr;
    // Each call makes a new context that needs its own release. Drawing the number from the
    // windows' counter keeps a context from ever equalling a window handle.
    void* dc = reinterpret_cast<void*>(r.nextHandle);
    r.nextHandle += 0x10;
    r.dcs[dc] = window;
    return dc;
}

void ReleaseWindowDc(WindowHandle window, DcHandle dc) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.dcs.find(dc);
    // Released only when paired with the window it was obtained for; a second release finds no
    // entry and does nothing.
    if (it != r.dcs.end() && it->second == window) r.dcs.erase(it);
}

namespace host {

WindowHandle CreateHostWindow(WindowHandle parent, int id, Rect screenRect) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto w = std::make_unique<HostWindow>();
    const HostWindow* p = Find(r, parent);
    // An unknown parent makes a top-level window, and `screenRect` is then stored unchanged.
    w->parent = p != nullptr ? parent : nullptr;
    w->id = id;
    int32_t x = 0;
    int32_t y = 0;
    if (p != nullptr) ScreenOrigin(r, p, &x, &y);
    // The inverse of GetWindowRectScreen: with the parent's origin at (100, 50), screen {110, 70,
    // 160, 90} is stored as {10, 20, 60, 40}.
    w->rect = Rect{screenRect.left - x, screenRect.top - y, screenRect.right - x,
                   screenRect.bottom - y};
    ResizeSurface(w.get());
    void* handle = reinterpret_cast<void*>(r.nextHandle);
    r.nextHandle += 0x10;
    r.windows[handle] = std::move(w);
    return handle;
}

void DestroyHostWindow(WindowHandle window) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    DestroyLocked(r, window);
}

bool WindowExists(WindowHandle window) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return Find(r, window) != nullptr;
}

WindowHandle GetParentWindow(WindowHandle window) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const HostWindow* w = Find(r, window);
    return w != nullptr ? w->parent : nullptr;
}

int GetWindowId(WindowHandle window) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const HostWindow* w = Find(r, window);
    return w != nullptr ? w->id : 0;
}

// False as well for a window that has not been moved since it was created.
bool LastMoveRepainted(WindowHandle window) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const HostWindow* w = Find(r, window);
    return w != nullptr && w->lastMoveRepainted;
}

SurfaceDims SurfaceSize(WindowHandle window) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const HostWindow* w = Find(r, window);
    return w != nullptr ? SurfaceDims{w->width, w->height} : SurfaceDims{0, 0};
}

uint32_t ReadPixel(WindowHandle window, int x, int y) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const HostWindow* w = Find(r, window);
    // The bounds check keeps the index inside `pixels`. The 0 returned here cannot be told from a
    // pixel that is 0.
    if (w == nullptr || x < 0 || y < 0 || x >= w->width || y >= w->height) return 0;
    // Rows follow each other without padding: at width 50, pixel (3, 2) is element 103.
    return w->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w->width) +
                     static_cast<std::size_t>(x)];
}

void FillSurface(WindowHandle window, uint32_t rgb) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (HostWindow* w = Find(r, window)) std::fill(w->pixels.begin(), w->pixels.end(), rgb);
}

// Contexts whose window was destroyed still count until they are released.
long OpenDcCount() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<long>(r.dcs.size());
}

namespace detail {

bool DrawOnDc(DcHandle dc, const std::function<void(uint32_t*, int, int)>& draw) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.dcs.find(dc);
    if (it == r.dcs.end()) return false;
    HostWindow* w = Find(r, it->second);
    if (w == nullptr) return false;
    // The mutex is held and is not recursive, so `draw` must not call the window functions here,
    // and the pixel pointer must not be kept: a later resize or destroy invalidates it.
    draw(w->pixels.data(), w->width, w->height);
    return true;
}

// `nextHandle` is left alone, so a handle from before the reset cannot come to name a newer
// window.
void ResetWindows() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.windows.clear();
    r.dcs.clear();
}

}  // namespace detail
}  // namespace host
}  // namespace plat
