/*
 * Hands out heap-allocated library handles, each owning a map from function name to function
 * pointer. Loading asks the installed source, or the built-in table if none is set, and moves the
 * resulting map into a new handle; lookups then read only that handle. The source and the count of
 * live handles are function-local statics shared by the whole process.
 */
#include "platform/net/RemoteAccess.h"

#include <QSet>

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>

struct TLoadedLibrary {
    TLibraryExports exports;
};

namespace {

TLibrarySource& Source() {
    static TLibrarySource source;
    return source;
}

int& LoadedCount() {
    static int count = 0;
    return count;
}

// Each interface appears once per address family; a link counts once.
DWORD PointToPointLinksUp() {
    ifaddrs* list = nullptr;
    // A failed query is reported as no links, so callers cannot tell the two apart.
    if (getifaddrs(&list) != 0)
        return 0;
    QSet<QString> links;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        if ((flags & IFF_POINTOPOINT) && (flags & IFF_UP) && entry->ifa_name)
            links.insert(QString::fromLocal8Bit(entry->ifa_name));
    }
    freeifaddrs(list);
    return DWORD(links.size());
}

DWORD EnumerateConnections(void* lprasconn, DWORD* lpcb, DWORD* lpcConnections) {
    if (!lpcb || !lpcConnections)
        return ERROR_INVALID_PARAMETER;
    DWORD size = 0;
    if (lprasconn)
        std::memcpy(&size, lprasconn, sizeof size);
    if (lprasconn && size != RASCONN_SIZE)
        return ERROR_INVALID_SIZE;
    const DWORD links = PointToPointLinksUp();
    const DWORD needed = links * RASCONN_SIZE;
    *lpcConnections = links;
    // A null buffer serves as a size query: with two links up it gets 2 * 816 = 1632 in *lpcb,
    // however large *lpcb was. With no links, null succeeds, as there is nothing to write.
    if (needed > *lpcb || (!lprasconn && links > 0)) {
        *lpcb = needed;
        return ERROR_BUFFER_TOO_SMALL;
    }
    auto* entries = static_cast<unsigned char*>(lprasconn);
    // Only the leading size of each entry is written; its other bytes keep what the caller had
    // there.
    for (DWORD i = 0; i < links; ++i)
        std::memcpy(entries + i * RASCONN_SIZE, &RASCONN_SIZE, sizeof RASCONN_SIZE);
    *lpcb = needed;
    return ERROR_SUCCESS;
}

std::optional<TLibraryExports> BuiltInLibrary(const QString& fileName) {
    if (fileName.compare(u"rasapi32.dll", Qt::CaseInsensitive) == 0)
        return TLibraryExports{
            {"RasEnumConnectionsA", reinterpret_cast<FARPROC>(&EnumerateConnections)}};
    return std::nullopt;
}

} // namespace

HMODULE LoadLibraryW(const QString& fileName) {
    std::optional<TLibraryExports> exports =
        Source() ? Source()(fileName) : BuiltInLibrary(fileName);
    if (!exports)
        return nullptr;
    ++LoadedCount();
    // Loading the same name twice gives two independent handles, each needing its own FreeLibrary.
    return new TLoadedLibrary{std::move(*exports)};
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (!module || !procName)
        return nullptr;
    const auto found = module->exports.find(procName);
    return found == module->exports.end() ? nullptr : found->second;
}

bool FreeLibrary(HMODULE module) {
    if (!module)
        return false;
    delete module;
    --LoadedCount();
    return true;
}

void SetLibrarySource(TLibrarySource source) {
    // Handles already loaded keep their own exports, so the change affects later loads only.
    Source() = std::move(source);
}

int LoadedLibraryCount() {
    return LoadedCount();
}
