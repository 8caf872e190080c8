#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

const QString kHeaderUnicode = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kHeaderAnsi = QStringLiteral("REGEDIT4");
const QString kInternetSettings =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                   "Internet Settings");

// Backslash-separated components without empty ones, so "A\\B\" and "A\B" name one key.
QString NormalisedPath(const QString& path) {
    if (!path.startsWith(u'\\') && !path.endsWith(u'\\') && !path.contains(u"\\\\"))
        return path; // the usual case, already in that form
    return path.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

QString KeyOf(const QString& path) {
    return NormalisedPath(path).toCaseFolded();
}

QByteArray Utf16LeWithTerminator(const QString& text) {
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

// The text up to the first zero character; an odd last byte is no character.
QString TextFromUtf16Le(const QByteArray& bytes) {
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t c = char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

int HexDigit(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// 1 to `maxDigits` hexadecimal digits and nothing else.
std::optional<uint32_t> HexNumber(const QString& text, int maxDigits) {
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    uint32_t value = 0;
    for (const QChar c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + uint32_t(digit);
    }
    return value;
}

// "01,02, ff" (blanks allowed around each byte, and one comma after the last; an empty list is
// no bytes).
std::optional<QByteArray> HexBytes(const QString& list) {
    QByteArray bytes;
    QString items = Trim(list);
    if (items.endsWith(u','))
        items.chop(1);
    if (items.isEmpty())
        return bytes;
    for (const QStringView item : QStringView(items).split(u',')) {
        const std::optional<uint32_t> byte = HexNumber(Trim(item.toString()), 2);
        if (!byte)
            return std::nullopt;
        bytes.append(char(*byte));
    }
    return bytes;
}

// A quoted text from position `pos` (at the opening quote) with \\ and \" escapes; `pos` ends
// after the closing quote. Without `wantText` only the end is found, and the text is empty.
std::optional<QString> QuotedText(QStringView line, qsizetype& pos, bool wantText = true) {
    if (pos >= line.size() || line[pos] != u'"')
        return std::nullopt;
    QString text;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            pos = i + 1;
            return text;
        }
        if (c == u'\\' && i + 1 < line.size() && (line[i + 1] == u'\\' || line[i + 1] == u'"')) {
            ++i;
            if (wantText)
                text.append(line[i]);
            continue;
        }
        if (wantText)
            text.append(c);
    }
    return std::nullopt;
}

// The data after "name=": a quoted text, dword:, hex: or hex(N):. nullopt for what cannot be
// read. `ansiTexts`: hex texts are 8-bit (REGEDIT4) and are widened as the system stores them.
std::optional<TRegValue> ValueData(const QString& data, bool ansiTexts) {
    if (data.startsWith(u'"')) {
        qsizetype pos = 0;
        const std::optional<QString> text = QuotedText(data, pos);
        if (!text || !Trim(data.mid(pos)).isEmpty())
            return std::nullopt;
        return TRegValue{REG_SZ, Utf16LeWithTerminator(*text)};
    }
    if (data.startsWith(QLatin1String("dword:"))) {
        const std::optional<uint32_t> number = HexNumber(Trim(data.mid(6)), 8);
        if (!number)
            return std::nullopt;
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char((*number >> (8 * i)) & 0xFF);
        return TRegValue{REG_DWORD, bytes};
    }
    uint32_t kind = REG_BINARY;
    qsizetype listStart = 0;
    if (data.startsWith(QLatin1String("hex:"))) {
        listStart = 4;
    } else if (data.startsWith(QLatin1String("hex("))) {
        const qsizetype close = data.indexOf(QLatin1String("):"));
        if (close < 0)
            return std::nullopt;
        const std::optional<uint32_t> number = HexNumber(data.mid(4, close - 4), 8);
        if (!number)
            return std::nullopt;
        kind = *number;
        listStart = close + 2;
    } else {
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = HexBytes(data.mid(listStart));
    if (!bytes)
        return std::nullopt;
    const bool textKind = kind == REG_SZ || kind == REG_EXPAND_SZ || kind == REG_MULTI_SZ;
    if (ansiTexts && textKind) {
        // Widen every zero-separated part, keeping the separators.
        QByteArray wide;
        for (const QByteArray& part : bytes->split('\0')) {
            if (!wide.isEmpty())
                wide.append(2, '\0');
            QByteArray partWide = Utf16LeWithTerminator(AnsiDecode(part));
            partWide.chop(2);
            wide.append(partWide);
        }
        bytes = wide;
    }
    return TRegValue{kind, *bytes};
}

// A line longer than this is no line that an export writes: it is skipped as unreadable, and
// no more than this much of it is held while it passes.
constexpr qsizetype kMaxLineLength = qsizetype(1) << 20;
// The export text is read and decoded in pieces of this size.
constexpr int64_t kPieceSize = 64 * 1024;

// One line of an export text, without its line end ("\n", and a "\r" before it).
struct ExportLine {
    QString text; // the whole line, or its first kMaxLineLength characters
    bool overlong = false;
    // What a byte list continued over lines needs to know of the line once blanks are trimmed
    // from both ends: whether anything is left, how many backslashes end it, and whether it is
    // nothing but backslashes.
    bool blank = true;
    qsizetype trailingBackslashes = 0;
    bool onlyBackslashes = true;
};

// The lines of an export text as they arrive: memory holds one piece of the text and one line,
// whatever the text's length.
class ExportLines {
public:
    // `read` fills up to `count` bytes and answers how many; 0 at the end of the text.
    using TReadBytes = std::function<int64_t(char* buffer, int64_t count)>;
    explicit ExportLines(TReadBytes read) : fRead(std::move(read)) {}

    // False after the last line.
    bool Next(ExportLine& line) {
        line.text.resize(0);
        line.overlong = false;
        line.blank = true;
        line.trailingBackslashes = 0;
        line.onlyBackslashes = true;
        bool blanksAfterBackslash = false;
        bool any = false;
        for (;;) {
            if (fPos == fText.size() && !Fill())
                return any;
            any = true;
            const qsizetype stop = fText.indexOf(u'\n', fPos);
            const qsizetype end = stop < 0 ? fText.size() : stop;
            for (qsizetype i = fPos; i < end; ++i) {
                const QChar c = fText[i];
                if (c.unicode() <= u' ') {
                    blanksAfterBackslash = line.trailingBackslashes > 0;
                    continue;
                }
                if (c == u'\\') {
                    if (blanksAfterBackslash) {
                        line.onlyBackslashes = false;
                        line.trailingBackslashes = 0;
                    }
                    ++line.trailingBackslashes;
                } else {
                    line.onlyBackslashes = false;
                    line.trailingBackslashes = 0;
                }
                blanksAfterBackslash = false;
                line.blank = false;
            }
            const qsizetype room = kMaxLineLength - line.text.size();
            if (end - fPos > room)
                line.overlong = true;
            line.text.append(QStringView(fText).sliced(fPos, std::min(end - fPos, room)));
            fPos = end;
            if (stop >= 0) {
                ++fPos;
                break;
            }
        }
        if (line.blank)
            line.onlyBackslashes = false;
        if (!line.overlong && line.text.endsWith(u'\r'))
            line.text.chop(1);
        return true;
    }

private:
    // Decodes the next piece; false at the end of the text.
    bool Fill() {
        fText.resize(0);
        fPos = 0;
        if (fBytes.isEmpty())
            fBytes.resize(kPieceSize);
        const int64_t n = fRead(fBytes.data(), kPieceSize);
        if (n <= 0)
            return false;
        QByteArrayView piece(fBytes.constData(), qsizetype(n));
        if (!fDecoder) {
            qsizetype markLength = 0;
            fDecoder.emplace(TextFileDecoder(piece, markLength));
            piece = piece.sliced(std::min(markLength, piece.size()));
        }
        fText.resize(fDecoder->requiredSpace(piece.size()));
        const QChar* end = fDecoder->appendToBuffer(fText.data(), piece);
        fText.truncate(end - fText.constData());
        return true;
    }

    TReadBytes fRead;
    std::optional<QStringDecoder> fDecoder; // chosen by the first piece's byte-order mark
    QByteArray fBytes;
    QString fText;
    qsizetype fPos = 0;
};

// Reads an export text line by line. `keeps(path)` says whether the values of a key are wanted;
// only those are decoded and handed on, so a large file costs no more memory than its wanted
// keys.
class ExportParser {
public:
    explicit ExportParser(ExportLines& lines) : fLines(lines) {}

    // Calls onKey(path) for every key section and onValue(path, name, value) for every value of a
    // kept key that can be read (nullopt: the value is deleted); answers false without a header.
    template <typename Keeps, typename OnKey, typename OnValue>
    bool Run(Keeps keeps, OnKey onKey, OnValue onValue) {
        ExportLine& line = fLine;
        bool found = false;
        while ((found = fLines.Next(line)) && line.blank)
            ;
        if (!found || line.overlong)
            return false;
        const QString header = Trim(line.text);
        if (header != kHeaderUnicode && header != kHeaderAnsi)
            return false;
        const bool ansiTexts = header == kHeaderAnsi;
        std::optional<QString> key;
        bool kept = false;
        while (fLines.Next(line)) {
            const QStringView text = LeftTrimmed(line.text);
            if (text.startsWith(u'[')) {
                key = line.overlong ? std::nullopt : KeyLine(text);
                kept = key && keeps(*key);
                if (key)
                    onKey(*key);
            } else if (text.startsWith(u'"') || text.startsWith(u'@')) {
                ValueLine(text, key, kept, ansiTexts, onValue);
            }
        }
        return true;
    }

private:
    static QStringView LeftTrimmed(QStringView text) {
        qsizetype first = 0;
        while (first < text.size() && text[first].unicode() <= u' ')
            ++first;
        return text.sliced(first);
    }

    // "[path]" opens the key; "[-path]" deletes one, so the lines after it belong to no key.
    static std::optional<QString> KeyLine(QStringView line) {
        const qsizetype close = line.lastIndexOf(u']');
        if (close < 0)
            return std::nullopt;
        const QString path = NormalisedPath(line.sliced(1, close - 1).toString());
        if (path.isEmpty() || path.startsWith(u'-'))
            return std::nullopt;
        return path;
    }

    template <typename OnValue>
    void ValueLine(QStringView line, const std::optional<QString>& key, bool kept, bool ansiTexts,
                   OnValue& onValue) {
        // The name and the data are decoded only for a kept key; for any other key the line
        // matters only for the lines that a byte list continues over.
        QString name;
        qsizetype pos = 0;
        if (line.startsWith(u'@')) {
            pos = 1;
        } else {
            const std::optional<QString> quoted = QuotedText(line, pos, kept);
            if (!quoted)
                return;
            name = *quoted;
        }
        while (pos < line.size() && line[pos] == u' ')
            ++pos;
        if (pos >= line.size() || line[pos] != u'=')
            return;
        const QStringView rest = line.sliced(pos + 1);
        const bool hexData = LeftTrimmed(rest).startsWith(QLatin1String("hex"));
        bool readable = kept && !fLine.overlong;
        QString data = readable ? Trim(rest.toString()) : QString();
        if (hexData)
            JoinContinuations(data, readable);
        if (!key || !readable)
            return;
        if (data == u"-") {
            onValue(*key, name, std::nullopt);
            return;
        }
        if (std::optional<TRegValue> value = ValueData(data, ansiTexts))
            onValue(*key, name, std::move(value));
    }

    // A trailing backslash continues the byte list on the next line. Only a value that is read
    // is joined; for any other the count of backslashes that end the joined text is enough to
    // know which lines belong to it.
    void JoinContinuations(QString& data, bool& readable) {
        qsizetype backslashes = fLine.trailingBackslashes;
        while (backslashes > 0) {
            --backslashes;
            if (readable)
                data.chop(1);
            if (!fLines.Next(fLine))
                break;
            const ExportLine& next = fLine;
            if (readable && (next.overlong || data.size() + next.text.size() > kMaxLineLength)) {
                readable = false;
                data.clear();
            }
            if (readable)
                data.append(Trim(next.text));
            if (next.blank)
                continue;
            backslashes = next.onlyBackslashes ? backslashes + next.trailingBackslashes
                                               : next.trailingBackslashes;
        }
    }

    ExportLines& fLines;
    ExportLine fLine;
};

} // namespace

// ---- store -------------------------------------------------------------------

void TRegistryStore::AddKey(const QString& path) {
    const QString key = KeyOf(path);
    if (fOnlyKey) {
        // Of the other keys only the one's own descendants matter: they make it exist.
        if (key != *fOnlyKey && !key.startsWith(*fOnlyKey + u'\\'))
            return;
        if (!fValues.contains(*fOnlyKey))
            fValues.insert(*fOnlyKey, {});
        fExisting.insert(*fOnlyKey);
        return;
    }
    if (!fValues.contains(key))
        fValues.insert(key, {});
    // Every parent exists too; stop at the first one already known.
    for (QString parent = key; !parent.isEmpty() && !fExisting.contains(parent);) {
        fExisting.insert(parent);
        const qsizetype cut = parent.lastIndexOf(u'\\');
        parent = cut < 0 ? QString() : parent.left(cut);
    }
}

bool TRegistryStore::Keeps(const QString& path) const {
    return !fOnlyKey || KeyOf(path) == *fOnlyKey;
}

void TRegistryStore::SetValue(const QString& path, const QString& name, const TRegValue& value) {
    AddKey(path);
    fValues[KeyOf(path)].insert(name.toCaseFolded(), value);
}

void TRegistryStore::ReadExport(TRegistryStore& store,
                                const std::function<int64_t(char* buffer, int64_t count)>& read) {
    ExportLines lines(read);
    ExportParser parser(lines);
    parser.Run(
        [&](const QString& path) { return store.Keeps(path); },
        [&](const QString& path) { store.AddKey(path); },
        [&](const QString& path, const QString& name, const std::optional<TRegValue>& value) {
            if (value)
                store.SetValue(path, name, *value);
            else
                store.RemoveValue(path, name);
        });
}

void TRegistryStore::RemoveValue(const QString& path, const QString& name) {
    const auto it = fValues.find(KeyOf(path));
    if (it != fValues.end())
        it->remove(name.toCaseFolded());
}

TRegistryStore TRegistryStore::FromExportText(const QByteArray& fileBytes) {
    TRegistryStore store;
    qsizetype offset = 0;
    ReadExport(store, [&](char* buffer, int64_t count) {
        const qsizetype n = std::min(qsizetype(count), fileBytes.size() - offset);
        std::memcpy(buffer, fileBytes.constData() + offset, size_t(n));
        offset += n;
        return int64_t(n);
    });
    return store;
}

TRegistryStore TRegistryStore::FromExportStream(TStream& stream, const QString& onlyKey) {
    TRegistryStore store;
    store.fOnlyKey = KeyOf(onlyKey);
    ReadExport(store, [&](char* buffer, int64_t count) { return stream.Read(buffer, count); });
    return store;
}

TRegistryStore TRegistryStore::FromHttpProxy(const QString& proxyUrl) {
    TRegistryStore store;
    QString text = Trim(proxyUrl);
    if (text.isEmpty())
        return store;
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text);
    QString host = url.host(QUrl::FullyEncoded);
    if (!url.isValid() || host.isEmpty())
        return store;
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int port = url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
    store.SetValue(kInternetSettings, QStringLiteral("ProxyServer"),
                   TRegValue{REG_SZ, Utf16LeWithTerminator(host + u':' + QString::number(port))});
    store.SetValue(kInternetSettings, QStringLiteral("ProxyEnable"),
                   TRegValue{REG_DWORD, QByteArray("\x01\0\0\0", 4)});
    return store;
}

bool TRegistryStore::KeyExists(const QString& path) const {
    return fExisting.contains(KeyOf(path));
}

QHash<QString, TRegValue> TRegistryStore::Values(const QString& path) const {
    return fValues.value(KeyOf(path));
}

// ---- what this run has read of the registry file -------------------------------

namespace {

// One key as the registry file holds it.
struct TKeyRead {
    bool exists = false;
    QHash<QString, TRegValue> values;
};

// The registry file is read once per run for each key that the program opens (the program
// opens one); the keys read are kept for the rest of the run. Only the window's thread reads.
class TRunReads {
public:
    TKeyRead Key(const QString& fullPath) {
        const QString fileName = TRegistry::FileName();
        const QString folded = KeyOf(fullPath);
        if (fileName != fFileName) {
            fKeys.clear();
            fFileName = fileName;
        }
        if (const auto it = fKeys.constFind(folded); it != fKeys.cend())
            return it.value();
        struct stat info {};
        if (::stat(QFile::encodeName(fileName).constData(), &info) != 0) {
            // No file: the stand-in, made afresh from the environment every time.
            const TRegistryStore store =
                TRegistryStore::FromHttpProxy(qEnvironmentVariable("http_proxy"));
            return TKeyRead{store.KeyExists(fullPath), store.Values(fullPath)};
        }
        try {
            TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
            const TRegistryStore store = TRegistryStore::FromExportStream(stream, fullPath);
            const TKeyRead key{store.KeyExists(fullPath), store.Values(fullPath)};
            fKeys.insert(folded, key);
            return key;
        } catch (const Exception&) {
            return TKeyRead(); // a file that cannot be read (a pipe, a device...) holds no keys
        }
    }

    void Forget() {
        fKeys.clear();
        fFileName.clear();
    }

private:
    QString fFileName;
    QHash<QString, TKeyRead> fKeys; // by folded key path
};

TRunReads& RunReads() {
    static TRunReads reads;
    return reads;
}

} // namespace

void ForgetRegistryReads() {
    RunReads().Forget();
}

QString RootKeyName(HKEY root) {
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER:
        return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case HKEY_USERS:
        return QStringLiteral("HKEY_USERS");
    case HKEY_CURRENT_CONFIG:
        return QStringLiteral("HKEY_CURRENT_CONFIG");
    default:
        return QString();
    }
}

// ---- reader ------------------------------------------------------------------

TRegistry::TRegistry() : TRegistry(KEY_ALL_ACCESS) {}

TRegistry::TRegistry(uint32_t access) : fAccess(access) {}

void TRegistry::SetRootKey(HKEY root) {
    if (root == fRootKey)
        return;
    CloseKey();
    fRootKey = root;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    (void)canCreate; // the store is read only: a missing key is never made
    const QString rootName = RootKeyName(fRootKey);
    if (rootName.isEmpty())
        return false;
    const bool absolute = key.startsWith(u'\\');
    const QString path = NormalisedPath(absolute || !fKeyOpen ? key : fCurrentPath + u'\\' + key);
    const QString fullPath = path.isEmpty() ? rootName : rootName + u'\\' + path;
    TKeyRead read = RunReads().Key(fullPath);
    if (!path.isEmpty() && !read.exists)
        return false;
    fValues = std::move(read.values);
    fCurrentPath = path;
    fKeyOpen = true;
    return true;
}

void TRegistry::CloseKey() {
    fKeyOpen = false;
    fCurrentPath.clear();
    fValues.clear();
}

const TRegValue* TRegistry::Find(const QString& name) const {
    const auto it = fValues.constFind(name.toCaseFolded());
    return it == fValues.cend() ? nullptr : &it.value();
}

bool TRegistry::ValueExists(const QString& name) const {
    return Find(name) != nullptr;
}

TRegDataType TRegistry::GetDataType(const QString& name) const {
    const TRegValue* value = Find(name);
    if (!value)
        return rdUnknown;
    switch (value->kind) {
    case REG_SZ:
        return rdString;
    case REG_EXPAND_SZ:
        return rdExpandString;
    case REG_DWORD:
        return rdInteger;
    case REG_BINARY:
        return rdBinary;
    default:
        return rdUnknown;
    }
}

int TRegistry::GetDataSize(const QString& name) const {
    const TRegValue* value = Find(name);
    return value ? int(value->data.size()) : -1;
}

int TRegistry::ReadBinaryData(const QString& name, void* buffer, int bufSize) const {
    const TRegValue* value = Find(name);
    if (!value || value->data.size() > qsizetype(std::max(bufSize, 0)))
        throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
    const TRegDataType type = GetDataType(name);
    if (type != rdBinary && type != rdUnknown)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    if (!value->data.isEmpty())
        std::memcpy(buffer, value->data.constData(), size_t(value->data.size()));
    return int(value->data.size());
}

int TRegistry::ReadInteger(const QString& name) const {
    const TRegValue* value = Find(name);
    if (!value)
        throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
    if (value->kind != REG_DWORD)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    if (value->data.size() != 4)
        throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | uint8_t(value->data[i]);
    return int(number);
}

QString TRegistry::ReadString(const QString& name) const {
    const TRegValue* value = Find(name);
    if (!value)
        return QString();
    if (value->kind != REG_SZ && value->kind != REG_EXPAND_SZ)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return TextFromUtf16Le(value->data);
}

QString TRegistry::FileName() {
    const QString configured = qEnvironmentVariable("PELLORAN_REGISTRY");
    if (!configured.isEmpty())
        return configured;
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(configHome)) // unset, empty or relative: the XDG default
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/pelloran/registry.reg");
}
