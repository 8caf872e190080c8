#pragma once
// The system's colours by their Windows index (COLOR_WINDOW = 5, COLOR_HIGHLIGHT = 13, ...),
// read from the application's palette. A colour value holds red in its low byte, then green,
// then blue.

#include <cstdint>

inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_GRAYTEXT = 17;

// The current colour of a system colour; 0 (black) for an index the system does not know.
uint32_t GetSysColor(int index);
