// The host's resources: what linking a resource script gives a Windows program, the
// dialog templates and icons, and what the program does with them (reads a template's
// placement, loads and draws an icon). Kept by ResetHostState, as a program keeps what
// it linked.
#include <algorithm>
#include <vector>

#include "platform/dialogs.h"
#include "platform/host/host_dialogs.h"
#include "platform/host/host_state.h"
#include "platform/platform.h"

namespace plat {
namespace host {

void AddDialogResource(const dlgtpl::DialogTemplate& tmpl) {
    auto& dialogs = detail::TheHostState().resources.dialogs;
    std::replace_if(dialogs.begin(), dialogs.end(),
                    [&](const dlgtpl::DialogTemplate* r) { return r->id == tmpl.id; }, &tmpl);
    if (FindDialogResource(tmpl.id) != &tmpl) dialogs.push_back(&tmpl);
}

const dlgtpl::DialogTemplate* FindDialogResource(int id) {
    for (const dlgtpl::DialogTemplate* tmpl : detail::TheHostState().resources.dialogs) {
        if (tmpl->id == id) return tmpl;
    }
    return nullptr;
}

void AddIconResource(int id) {
    if (LoadIconResource(id) == nullptr) detail::TheHostState().resources.icons.push_back(detail::HostIcon{id});
}

}  // namespace host

TemplatePlacement ReadTemplatePlacement(int templateId) {
    const dlgtpl::DialogTemplate* tmpl = host::FindDialogResource(templateId);
    if (tmpl == nullptr) return TemplatePlacement{false, 0, 0, 0};
    return TemplatePlacement{true, tmpl->style, tmpl->x, tmpl->y};
}

IconHandle LoadIconResource(int id) {
    for (host::detail::HostIcon& icon : host::detail::TheHostState().resources.icons) {
        if (icon.id == id) return &icon;
    }
    return nullptr;
}

bool DrawIconAt(DcHandle dc, int x, int y, IconHandle icon) {
    bool known = false;
    for (const host::detail::HostIcon& resource : host::detail::TheHostState().resources.icons) {
        known = known || &resource == icon;
    }
    if (!known || dc == nullptr) return false;
    // A bottom-up 24-bit bitmap of the icon's colour, drawn at its own size.
    constexpr int kSize = host::kIconSize;
    const BitmapInfoHeader header = {40, kSize, kSize, 1, 24, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bits(static_cast<std::size_t>(kSize) * kSize * 3);
    for (std::size_t i = 0; i < bits.size(); i += 3) {
        bits[i] = static_cast<uint8_t>(host::kIconColour & 0xFF);
        bits[i + 1] = static_cast<uint8_t>((host::kIconColour >> 8) & 0xFF);
        bits[i + 2] = static_cast<uint8_t>((host::kIconColour >> 16) & 0xFF);
    }
    return StretchDibToDc(dc, x, y, kSize, kSize, 0, 0, kSize, kSize, bits.data(), &header) != 0;
}

}  // namespace plat
