#pragma once
// Run-time loadable libraries and the remote-access service's connection enumeration.
//
// A library is loaded by name and its functions are looked up by name, as on the platform the
// system comes from. The one library built in is "rasapi32.dll", whose "RasEnumConnectionsA"
// counts the point-to-point network interfaces that are up (dial-up and VPN links).

#include "platform/net/WinError.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>

struct TLoadedLibrary;
using HMODULE = TLoadedLibrary*;
using FARPROC = void (*)();

// nullptr when no library of that name (compared without regard to case) can be loaded.
HMODULE LoadLibraryW(const QString& fileName);
// nullptr when the library has no function of that name.
FARPROC GetProcAddress(HMODULE module, const char* procName);
bool FreeLibrary(HMODULE module);

// One connection entry of the enumeration; only its leading size field is looked at.
inline constexpr DWORD RASCONN_SIZE = 816;
// Fills up to *lpcb bytes of entries at lprasconn (whose first size field must be
// RASCONN_SIZE) and sets *lpcConnections. Answers ERROR_BUFFER_TOO_SMALL, with *lpcb set to
// the size needed and *lpcConnections to the number of connections, when they do not fit.
using TRasEnumConnectionsA = DWORD (*)(void* lprasconn, DWORD* lpcb, DWORD* lpcConnections);

// ---- for tests -------------------------------------------------------------

// The functions of a library by name.
using TLibraryExports = std::map<std::string, FARPROC>;
// Gives the exports of the library of that name, or nothing when it cannot be loaded.
using TLibrarySource = std::function<std::optional<TLibraryExports>(const QString& fileName)>;
// Replaces the libraries that LoadLibraryW finds; an empty source brings back the built-in ones.
void SetLibrarySource(TLibrarySource source);
// Libraries loaded and not yet freed.
int LoadedLibraryCount();
