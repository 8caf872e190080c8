#pragma once
// A string list's lines as a vector, so tests can compare a whole list in one expectation.

#include "platform/rtl/Classes.h"

#include <QString>

#include <vector>

inline std::vector<QString> Lines(const TStringList& list) {
    std::vector<QString> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}
