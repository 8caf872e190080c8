#pragma once
// PE files made by the real MinGW tools (windres, as, ld) for tests that read version
// resources. Each builder raises std::runtime_error when a tool fails.

#include <QString>

enum class PeKind { Dll, Exe };
enum class PeWidth { Pe32, Pe32Plus }; // i686 or x86-64

// A resource-only file whose VERSIONINFO has FILEVERSION `fileVersion` ("5,0,0,334");
// written to folder/name, whose path is answered.
QString BuildVersionedPe(const QString& folder, const QString& name, const QString& fileVersion,
                         PeKind kind = PeKind::Dll, PeWidth width = PeWidth::Pe32Plus);
// A file with a resource directory but no version resource (one RCDATA entry).
QString BuildPeWithoutVersion(const QString& folder, const QString& name,
                              PeWidth width = PeWidth::Pe32Plus);
// A file without any resources.
QString BuildPeWithoutResources(const QString& folder, const QString& name,
                                PeWidth width = PeWidth::Pe32Plus);
