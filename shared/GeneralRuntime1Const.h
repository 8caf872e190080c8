#pragma once
// The suite's general runtime texts, translatable.

#include <QString>

// The texts accepted and written for the Boolean values.
QString sYesText();
QString sNoText();
QString sTrueText();
QString sFalseText();

// The suite's major version.
int MajorVersion();
