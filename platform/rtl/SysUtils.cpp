#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>

Exception::Exception(const QString& message) : fMessage(message), fWhat(message.toUtf8()) {}

// ---- integer conversions ---------------------------------------------------

namespace {

int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads the accepted forms into an unsigned magnitude; `bits` is the width of the target type.
std::optional<int64_t> ParseInteger(const QString& s, int bits) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    bool hex = false;
    // The prefixes "$", "x" and "0x" select hexadecimal and may follow a sign. A prefix or sign
    // with no digit after it is refused by the test below.
    if (i < n && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n)
        return std::nullopt;

    // 64 bits is a case of its own because shifting a 64-bit value by 64 is undefined.
    const uint64_t unsignedLimit =
        bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
    const uint64_t base = hex ? 16 : 10;
    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const int digit = HexDigitValue(s[i]);
        if (digit < 0 || uint64_t(digit) >= base)
            return std::nullopt;
        // Tests before multiplying, so the magnitude cannot overflow. For 32 bits the limit is
        // 4294967295: at 429496729 the digit 5 still fits, while 6 is refused.
        if (magnitude > (unsignedLimit - uint64_t(digit)) / base)
            return std::nullopt;
        magnitude = magnitude * base + uint64_t(digit);
    }

    const uint64_t signedMax = (uint64_t{1} << (bits - 1)) - 1;
    if (!hex) {
        // Decimal texts must fit the signed range, which reaches one further below zero:
        // "-2147483648" passes for 32 bits and "2147483648" does not.
        if (negative ? magnitude > signedMax + 1 : magnitude > signedMax)
            return std::nullopt;
    }
    // Two's complement of the target width: hexadecimal texts wrap into the sign bit.
    uint64_t value = negative ? (~magnitude + 1) : magnitude;
    if (bits < 64) {
        value &= unsignedLimit;
        // Moves values with the sign bit set below zero: "$FFFFFFFF" at 32 bits gives 4294967295 -
        // 4294967295 - 1 = -1.
        if (value > signedMax)
            return int64_t(value) - int64_t(unsignedLimit) - 1;
    }
    return int64_t(value);
}

QString NotAnInteger(const QString& s) {
    return QStringLiteral("'%1' is not a valid integer value").arg(s);
}

} // namespace

int32_t StrToInt(const QString& s) {
    int32_t value = 0;
    if (!TryStrToInt(s, value))
        throw EConvertError(NotAnInteger(s));
    return value;
}

// Leaves `value` untouched when the text is refused.
bool TryStrToInt(const QString& s, int32_t& value) {
    const auto parsed = ParseInteger(s, 32);
    if (!parsed)
        return false;
    value = int32_t(*parsed);
    return true;
}

int64_t StrToInt64(const QString& s) {
    int64_t value = 0;
    if (!TryStrToInt64(s, value))
        throw EConvertError(NotAnInteger(s));
    return value;
}

bool TryStrToInt64(const QString& s, int64_t& value) {
    const auto parsed = ParseInteger(s, 64);
    if (!parsed)
        return false;
    value = *parsed;
    return true;
}

QString IntToStr(int64_t value) {
    return QString::number(value);
}

QString FormatThousands(int64_t value) {
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude has no
    // signed form.
    const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    const QString digits = QString::number(magnitude);
    const QString separator = QLocale().groupSeparator();
    QString text = value < 0 ? QLocale().negativeSign() : QString();
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes where the digits left are a multiple of three: 1234567 gets one before
        // the 2 (six left) and one before the 5 (three left). The first test keeps one from
        // leading the text.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += separator;
        text += digits[i];
    }
    return text;
}

QString IntToHex(int64_t value, int digits) {
    // `digits` is a minimum, so longer results are not cut: 10 with 4 digits gives "000A", while
    // -1 always gives sixteen F's because the value is taken as 64 bits.
    return QString::number(uint64_t(value), 16).toUpper().rightJustified(digits, u'0');
}

// ---- text ------------------------------------------------------------------

QString TrimLeft(const QString& s) {
    qsizetype first = 0;
    // Drops every character up to and including the blank, so tabs, line breaks and other control
    // characters go too.
    while (first < s.size() && s[first].unicode() <= u' ')
        ++first;
    return s.mid(first);
}

QString TrimRight(const QString& s) {
    qsizetype end = s.size();
    while (end > 0 && s[end - 1].unicode() <= u' ')
        --end;
    return s.left(end);
}

QString Trim(const QString& s) {
    return TrimLeft(TrimRight(s));
}

// Changes only A to Z, whatever the locale; accented letters stay as they are, and so SameText
// tells their cases apart.
QString LowerCase(const QString& s) {
    QString result = s;
    for (QChar& c : result)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(char16_t(c.unicode() + (u'a' - u'A')));
    return result;
}

QString UpperCase(const QString& s) {
    QString result = s;
    for (QChar& c : result)
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(char16_t(c.unicode() - (u'a' - u'A')));
    return result;
}

bool SameText(const QString& a, const QString& b) {
    return a.size() == b.size() && LowerCase(a) == LowerCase(b);
}

// ---- the system's 8-bit code page ------------------------------------------

namespace {

// The locale's character set, or empty when it has none beyond ASCII.
QByteArray LocaleCharset() {
    // Worked out once, on the first call. Without setlocale the program would still be in the "C"
    // locale and nl_langinfo would not report the user's character set.
    static const QByteArray charset = [] {
        std::setlocale(LC_CTYPE, "");
        QByteArray name = nl_langinfo(CODESET);
        if (name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII")
            name.clear();
        return name;
    }();
    return charset;
}

} // namespace

QStringDecoder AnsiDecoder() {
    const QByteArray charset = LocaleCharset();
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        // Qt may not know the locale's character set; the decoder is then invalid and Latin-1,
        // which maps each byte to one character, takes its place.
        if (decoder.isValid())
            return decoder;
    }
    return QStringDecoder(QStringConverter::Latin1);
}

QString AnsiDecode(QByteArrayView bytes) {
    QStringDecoder decoder = AnsiDecoder();
    return decoder.decode(bytes);
}

QByteArray AnsiEncode(const QString& text) {
    const QByteArray charset = LocaleCharset();
    if (!charset.isEmpty()) {
        QStringEncoder encoder(charset.constData());
        if (encoder.isValid())
            return encoder.encode(text);
    }
    return text.toLatin1();
}

// ---- paths and files -------------------------------------------------------

QString IncludeTrailingPathDelimiter(const QString& path) {
    return path.endsWith(PathDelim) ? path : path + PathDelim;
}

QString ExcludeTrailingPathDelimiter(const QString& path) {
    return path.endsWith(PathDelim) ? path.left(path.size() - 1) : path;
}

QString ExcludeTrailingFolderDelimiter(const QString& folder) {
    return folder == PathDelim ? folder : ExcludeTrailingPathDelimiter(folder);
}

QString ExtractFilePath(const QString& fileName) {
    // Without a delimiter lastIndexOf gives -1, so the length is 0 and the result empty. The
    // delimiter itself is kept: "a/b.txt" gives "a/".
    return fileName.left(fileName.lastIndexOf(PathDelim) + 1);
}

QString ExtractFileDir(const QString& fileName) {
    const qsizetype delimiter = fileName.lastIndexOf(PathDelim);
    if (delimiter < 0)
        return QString();
    // A file directly below the root keeps the delimiter as its folder: "/a" gives "/", not an
    // empty text.
    return delimiter == 0 ? QString(PathDelim) : fileName.left(delimiter);
}

QString ExtractFileName(const QString& fileName) {
    return fileName.mid(fileName.lastIndexOf(PathDelim) + 1);
}

QString ExtractFileExt(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot before the last delimiter belongs to a folder, so "a.b/c" has no extension.
    if (dot < 0 || dot < fileName.lastIndexOf(PathDelim))
        return QString();
    return fileName.mid(dot);
}

QString ChangeFileExt(const QString& fileName, const QString& extension) {
    const QString ext = ExtractFileExt(fileName);
    // Cuts by the length of the extension, dot included: "a/b.txt" with ".bak" keeps three
    // characters and gives "a/b.bak". `extension` must bring its own dot.
    return fileName.left(fileName.size() - ext.size()) + extension;
}

bool FileExists(const QString& fileName) {
    // A plain stat: the update check asks this several times for every listed file.
    struct stat info {};
    // Anything but a folder counts, pipes and devices included. stat follows links, so a link to a
    // missing file answers false.
    return !fileName.isEmpty() && ::stat(QFile::encodeName(fileName).constData(), &info) == 0 &&
           !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const QString& directory) {
    return !directory.isEmpty() && QFileInfo(directory).isDir();
}

bool ForceDirectories(const QString& directory) {
    if (directory.isEmpty())
        return false;
    return QDir().mkpath(directory);
}

QString SysErrorMessage(int errorCode) {
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

// ---- command line ----------------------------------------------------------

namespace {
QStringList& CommandLine() {
    static QStringList arguments;
    return arguments;
}
} // namespace

QString ParamStr(int index) {
    // An index outside the list gives an empty text.
    return CommandLine().value(index);
}

int ParamCount() {
    // The first entry is not counted, and an unset command line gives 0 rather than -1.
    return int(CommandLine().size()) - 1 < 0 ? 0 : int(CommandLine().size()) - 1;
}

void SetCommandLine(const QStringList& arguments) {
    CommandLine() = arguments;
}

// ---- process-wide values ---------------------------------------------------

QStringList TrueBoolStrs;
QStringList FalseBoolStrs;
int ExitCode = 0;

// ---- clock -----------------------------------------------------------------

namespace {
TNowSource& NowSource() {
    static TNowSource source;
    return source;
}
} // namespace

QDateTime Now() {
    // An empty source means the system clock, so passing an empty one to SetNowSource brings the
    // real time back.
    return NowSource() ? NowSource()() : QDateTime::currentDateTime();
}

void SetNowSource(TNowSource source) {
    NowSource() = std::move(source);
}

int64_t SecondsBetween(const QDateTime& a, const QDateTime& b) {
    const int64_t ms = a.msecsTo(b);
    // The order of the two times does not matter, and part seconds are dropped: 1999 ms gives 1.
    return (ms < 0 ? -ms : ms) / 1000;
}
