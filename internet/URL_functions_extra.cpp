#include "internet/URL_functions_extra.h"

#include "platform/net/RemoteAccess.h"
#include "platform/net/WinInet.h"
#include "platform/registry/Registry.h"

#include <array>
#include <cstring>
#include <memory>

namespace {

const QString kInternetSettingsKey =
    QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet settings");
const QString kProxyEnable = QStringLiteral("ProxyEnable");
const QString kProxyServer = QStringLiteral("ProxyServer");

constexpr int kEnumEntries = 4;

// The proxy switch: raw bytes (at most 4, least significant first) or a DWORD read as a
// Boolean. Raises when the value is missing, of another type or longer than 4 bytes.
uint32_t ReadProxySwitch(TRegistry& registry) {
    if (registry.GetDataType(kProxyEnable) != rdBinary)
        return registry.ReadBool(kProxyEnable) ? 1 : 0;
    std::array<unsigned char, 4> bytes{};
    const int length = registry.ReadBinaryData(kProxyEnable, bytes.data(), int(bytes.size()));
    uint32_t value = 0;
    for (int i = 0; i < length; ++i)
        value |= uint32_t(bytes[size_t(i)]) << (8 * i);
    return value;
}

bool ProxySwitchedOnAndNamed() {
    try {
        auto registry = std::make_unique<TRegistry>();
        registry->SetRootKey(HKEY_CURRENT_USER);
        if (!registry->OpenKey(kInternetSettingsKey, false))
            return false;
        return ReadProxySwitch(*registry) != 0 && !registry->ReadString(kProxyServer).isEmpty();
    } catch (...) {
        // An unreadable setting is no proxy; the dial-up test decides next.
        return false;
    }
}

struct TLibraryRelease {
    void operator()(TLoadedLibrary* library) const { FreeLibrary(library); }
};

} // namespace

uint8_t DetectConnection() {
    uint8_t result = 0;
    if (ProxySwitchedOnAndNamed())
        result = 1;
    if (result == 0 && RasConnectionCount() > 0)
        result = 2;
    return result;
}

int32_t RasConnectionCount() {
    const std::unique_ptr<TLoadedLibrary, TLibraryRelease> library(
        LoadLibraryW(QStringLiteral("rasapi32.dll")));
    if (!library)
        return 0;
    const auto enumerate = reinterpret_cast<TRasEnumConnectionsA>(
        GetProcAddress(library.get(), "RasEnumConnectionsA"));
    if (!enumerate)
        throw ERasError(QStringLiteral("RasEnumConnectionsA not found in rasapi32.dll"));

    // Room for four entries; only the count is looked at.
    std::array<unsigned char, kEnumEntries * RASCONN_SIZE> buffer{};
    const DWORD entrySize = RASCONN_SIZE;
    std::memcpy(buffer.data(), &entrySize, sizeof entrySize);
    DWORD bufferLength = DWORD(buffer.size());
    DWORD connections = 0;
    const DWORD answer = enumerate(buffer.data(), &bufferLength, &connections);
    if (answer == ERROR_SUCCESS || answer == ERROR_BUFFER_TOO_SMALL)
        return int32_t(connections);
    return 0;
}

bool InternetAttemptConnectOk() {
    return InternetAttemptConnect(0) == ERROR_SUCCESS;
}
