#pragma once
// The current user's registry, read only, from a text file in the registry export format
// ("Windows Registry Editor Version 5.00" or "REGEDIT4"; UTF-16 LE with a byte-order mark,
// or 8-bit text in the system's code page). The file is PELLORAN_REGISTRY, by default
// $XDG_CONFIG_HOME/pelloran/registry.reg. Without that file, the Internet settings key is
// made from the http_proxy environment variable.

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

using HKEY = uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// The stored kinds of value, as the system numbers them.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

PELLORAN_DECLARE_EXCEPTION(ERegistryException, Exception);

// One value as the system stores it: its kind and its bytes (texts as UTF-16 LE with their
// terminating zero, a DWORD as four bytes, least significant first).
struct TRegValue {
    uint32_t kind = REG_NONE;
    QByteArray data;
};

// The keys and values of one export file. Key paths start with the root's name
// ("HKEY_CURRENT_USER\Software\..."); paths and value names compare without regard to case.
class TRegistryStore {
public:
    // Lines that cannot be read (a line of more than a million characters among them) are
    // skipped; a text without an export header holds nothing.
    static TRegistryStore FromExportText(const QByteArray& fileBytes);
    // The same from a stream read in pieces, keeping only the key `onlyKey` (a full path): its
    // values, and whether it exists. Memory stays small whatever the stream's length; raises the
    // stream's read error.
    static TRegistryStore FromExportStream(TStream& stream, const QString& onlyKey);
    // The Internet settings key made from an http_proxy URL; empty when the URL names no host.
    static TRegistryStore FromHttpProxy(const QString& proxyUrl);

    // A key exists when it, or a key below it, is named in the file.
    bool KeyExists(const QString& path) const;
    // The values of the key; empty for a missing key.
    QHash<QString, TRegValue> Values(const QString& path) const;
    // Whether the values of the key are kept: every key's, or only the one's.
    bool Keeps(const QString& path) const;
    int KeyCount() const { return int(fValues.size()); }

private:
    // Parses the export text that `read` gives piece by piece (0 at its end) into the store.
    static void ReadExport(TRegistryStore& store,
                           const std::function<int64_t(char* buffer, int64_t count)>& read);
    void AddKey(const QString& path);
    void SetValue(const QString& path, const QString& name, const TRegValue& value);
    void RemoveValue(const QString& path, const QString& name);

    std::optional<QString> fOnlyKey;                   // folded; unset: every key
    QHash<QString, QHash<QString, TRegValue>> fValues; // by folded key path, by folded name
    QSet<QString> fExisting;                           // folded paths, with every parent
};

// Forgets what this run has read of the registry file, so that the next OpenKey reads it again
// (for tests, which rewrite the file within one run).
void ForgetRegistryReads();

// The registry reader. The file is read once per run for each key opened (a pipe, a device or
// a folder there is a file that holds no keys); nothing is ever written.
class TRegistry : public TObject {
public:
    // The default access is KEY_ALL_ACCESS; the store is read only whatever the access.
    TRegistry();
    explicit TRegistry(uint32_t access);

    void SetRootKey(HKEY root);
    HKEY RootKey() const { return fRootKey; }
    uint32_t Access() const { return fAccess; }
    // Relative to the open key unless the path starts with a backslash (absolute from the root).
    // Never creates a key: false when it is missing, and the open key stays open.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();
    // The open key's path below the root; empty when none is open.
    const QString& CurrentPath() const { return fCurrentPath; }

    bool ValueExists(const QString& name) const;
    // rdUnknown when the value is missing.
    TRegDataType GetDataType(const QString& name) const;
    // The value's size in bytes; -1 when it is missing.
    int GetDataSize(const QString& name) const;
    // Copies a raw-bytes value (binary, or of a kind without a type of its own) into the
    // buffer and answers its size; raises ERegistryException when the value is missing, does
    // not fit or is of another type.
    int ReadBinaryData(const QString& name, void* buffer, int bufSize) const;
    // Raises ERegistryException when the value is missing or not a DWORD.
    int ReadInteger(const QString& name) const;
    bool ReadBool(const QString& name) const { return ReadInteger(name) != 0; }
    // "" when the value is missing; raises ERegistryException when it is not a text.
    QString ReadString(const QString& name) const;

    // The registry file in use.
    static QString FileName();

private:
    const TRegValue* Find(const QString& name) const;

    uint32_t fAccess;
    HKEY fRootKey = HKEY_CURRENT_USER;
    bool fKeyOpen = false;
    QString fCurrentPath;
    QHash<QString, TRegValue> fValues;
};

// The name of a root key as it stands in export files ("HKEY_CURRENT_USER"); empty if unknown.
QString RootKeyName(HKEY root);
