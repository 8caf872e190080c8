#include "platform/vcl/SystemColors.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include <optional>

namespace {

struct PaletteColor {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The palette colour that plays the part of each Windows system colour.
std::optional<PaletteColor> PaletteColorFor(int index) {
    using P = QPalette;
    switch (index) {
    case 0:  // scroll bar
    case 15: // button face
        return PaletteColor{P::Active, P::Button};
    case 1:  // desktop
    case 4:  // menu
    case 10: // active border
    case 11: // inactive border
    case 12: // application workspace
    case 30: // menu bar
        return PaletteColor{P::Active, P::Window};
    case 2:  // active caption
    case 13: // highlight
    case 27: // gradient of the active caption
    case 29: // highlighted menu item
        return PaletteColor{P::Active, P::Highlight};
    case 3:  // inactive caption
    case 28: // gradient of the inactive caption
        return PaletteColor{P::Inactive, P::Highlight};
    case 5: // window
        return PaletteColor{P::Active, P::Window};
    case 6:  // window frame
    case 21: // dark 3-D shadow
        return PaletteColor{P::Active, P::Shadow};
    case 7: // menu text
    case 8: // window text
        return PaletteColor{P::Active, P::WindowText};
    case 9:  // caption text
    case 14: // highlighted text
        return PaletteColor{P::Active, P::HighlightedText};
    case 16: // button shadow
        return PaletteColor{P::Active, P::Dark};
    case 17: // disabled (grey) text
        return PaletteColor{P::Disabled, P::Text};
    case 18: // button text
        return PaletteColor{P::Active, P::ButtonText};
    case 19: // inactive caption text
        return PaletteColor{P::Inactive, P::HighlightedText};
    case 20: // button highlight
        return PaletteColor{P::Active, P::Light};
    case 22: // 3-D light
        return PaletteColor{P::Active, P::Midlight};
    case 23: // tooltip text
        return PaletteColor{P::Active, P::ToolTipText};
    case 24: // tooltip background
        return PaletteColor{P::Active, P::ToolTipBase};
    case 26: // hot-tracked item
        return PaletteColor{P::Active, P::Link};
    default:
        return std::nullopt;
    }
}

} // namespace

uint32_t GetSysColor(int index) {
    const std::optional<PaletteColor> which = PaletteColorFor(index);
    if (!which)
        return 0;
    const QColor color = QGuiApplication::palette().color(which->group, which->role);
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}
