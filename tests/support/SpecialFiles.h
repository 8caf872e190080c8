#pragma once
// Things that stand where a program expects a file but are none: a named pipe (opening it for
// reading waits for a writer), a link to a device that never ends (/dev/zero) and a folder.

#include <QString>

#include <array>

enum class SpecialFile { NamedPipe, DeviceLink, Folder };

inline constexpr std::array<SpecialFile, 3> kSpecialFiles = {
    SpecialFile::NamedPipe, SpecialFile::DeviceLink, SpecialFile::Folder};

// What the kind is, for a test's trace.
const char* SpecialFileName(SpecialFile kind);
// Puts the kind at the path in place of whatever stood there, making missing folders above it;
// a failure fails the calling test.
void MakeSpecialFile(SpecialFile kind, const QString& path);
// Removes whatever stands at the path: a file, a link, a pipe or a folder with its contents.
void RemoveAnyFile(const QString& path);
