#pragma once
// Small file helpers for tests: fixtures are written and read back with Qt, independently of
// the streams under test.

#include <QByteArray>
#include <QString>

// Writes the bytes as the file's whole content, creating missing folders above it; a failure
// fails the calling test.
void WriteTestFile(const QString& path, const QByteArray& bytes);
// The file's whole content; empty when it cannot be read.
QByteArray ReadTestFile(const QString& path);
