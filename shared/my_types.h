#pragma once
// The suite's colour defaults: text and background colour pairs taken from the system colours
// at start-up.

#include <cstdint>

// A colour value: red in the low byte, then green, then blue; a negative value names a system
// colour by the index in its low byte.
using TColor = int32_t;

struct TColorPair {
    TColor Text = 0;
    TColor Background = 0;
};

inline constexpr int DefaultColorPairCount = 21;

struct TDefaultColors {
    TColorPair Pairs[DefaultColorPairCount];
    // The number of entries of the suite's standard colour palette.
    uint8_t PaletteSize = 0;
};

extern TDefaultColors DefaultColors;

// A colour value unchanged; a system colour code as the system's current colour.
TColor SystemColorToRGB(TColor color);
void SetDefaultColors();

void my_types_Initialization();
