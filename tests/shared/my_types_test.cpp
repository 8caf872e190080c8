/*
 * Checks how colour numbers become plain RGB values and how the default text and background pairs
 * are filled from them. A number with the top bit set is a code for a system colour and is looked
 * up in the application palette; others pass through. The fixture installs a palette of distinct
 * colours, so a mixed-up role or swapped channel shows in the result.
 */
#include "shared/my_types.h"

#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

TEST(SystemColorToRGB, ColourValuesPassUnchanged) {
    // The largest value here is the last one below the top bit, which marks system colour codes.
    for (TColor color : {TColor(0), TColor(0x00123456), TColor(0x7FFFFFFF)})
        EXPECT_EQ(SystemColorToRGB(color), color);
}

class ColourDefaults : public ::testing::Test {
protected:
    void SetUp() override {
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::Active, QPalette::WindowText, QColor(0x01, 0x02, 0x03));
        palette.setColor(QPalette::Active, QPalette::Window, QColor(0x11, 0x12, 0x13));
        palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(0x21, 0x22, 0x23));
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x31, 0x32, 0x33));
        // Grey text is taken from the Disabled group, the other four colours from the Active one.
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x41, 0x42, 0x43));
        QGuiApplication::setPalette(palette);
    }
};

// Colour values hold red in the low byte.
constexpr TColor WindowText = 0x030201;
// QColor(0x11, 0x12, 0x13) has its red, 0x11, in the lowest byte here.
constexpr TColor Window = 0x131211;
constexpr TColor HighlightText = 0x232221;
constexpr TColor Highlight = 0x333231;
constexpr TColor GrayText = 0x434241;

TEST_F(ColourDefaults, SystemColourCodesReadTheCurrentSystemColours) {
    EXPECT_EQ(SystemColorToRGB(TColor(0x80000008)), WindowText);
    EXPECT_EQ(SystemColorToRGB(TColor(0x8000000D)), Highlight);
    // Only the low byte names the colour.
    EXPECT_EQ(SystemColorToRGB(TColor(0xFF00FF11)), GrayText);
    EXPECT_EQ(SystemColorToRGB(TColor(0x800000FF)), 0) << "no such system colour";
}

TEST_F(ColourDefaults, StartUpFillsThePairsFromTheSystemColours) {
    // The pairs are filled at this call, so the palette must already be in place.
    my_types_Initialization();
    for (int i = 0; i < DefaultColorPairCount; ++i) {
        const TColorPair& pair = DefaultColors.Pairs[i];
        if (i == 1 || (i >= 8 && i <= 12)) {
            EXPECT_EQ(pair.Text, HighlightText) << i;
            EXPECT_EQ(pair.Background, Highlight) << i;
        } else if (i == 2 || i == 7) {
            EXPECT_EQ(pair.Text, GrayText) << i;
            EXPECT_EQ(pair.Background, Window) << i;
        } else {
            EXPECT_EQ(pair.Text, WindowText) << i;
            EXPECT_EQ(pair.Background, Window) << i;
        }
    }
    EXPECT_EQ(DefaultColors.PaletteSize, 16);
}

} // namespace
