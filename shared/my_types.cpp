/*
 * Turns system colour codes into colours and fills the default pairs with them. The pairs hold
 * resolved colours, not codes, so a later change of the system colours shows only after
 * SetDefaultColors has run again.
 */
#include "shared/my_types.h"

#include "platform/vcl/SystemColors.h"

TDefaultColors DefaultColors;

namespace {

// The system colour codes: the Windows index with the sign bit set.
constexpr TColor SystemColor(int index) {
    return TColor(uint32_t(0x80000000u) | uint32_t(index));
}

} // namespace

TColor SystemColorToRGB(TColor color) {
    if (color >= 0)
        return color;
    // The mask drops the sign bit and keeps the index, so 0x80000005 asks for system colour 5.
    return TColor(GetSysColor(int(uint32_t(color) & 0xFF)));
}

void SetDefaultColors() {
    const TColor windowText = SystemColorToRGB(SystemColor(COLOR_WINDOWTEXT));
    const TColor window = SystemColorToRGB(SystemColor(COLOR_WINDOW));
    const TColor highlightText = SystemColorToRGB(SystemColor(COLOR_HIGHLIGHTTEXT));
    const TColor highlight = SystemColorToRGB(SystemColor(COLOR_HIGHLIGHT));
    const TColor grayText = SystemColorToRGB(SystemColor(COLOR_GRAYTEXT));

    for (int i = 0; i < DefaultColorPairCount; ++i) {
        const bool selected = i == 1 || (i >= 8 && i <= 12);
        const bool dimmed = i == 2 || i == 7;
        TColorPair& pair = DefaultColors.Pairs[i];
        pair.Text = selected ? highlightText : dimmed ? grayText : windowText;
        pair.Background = selected ? highlight : window;
    }
    DefaultColors.PaletteSize = 16;
}

void my_types_Initialization() {
    SetDefaultColors();
}
