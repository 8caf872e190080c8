#pragma once
// The runtime library's general routines: the exception family, text conversions,
// path helpers, file tests, the clock and the system's 8-bit code page.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>

// ---- exceptions ------------------------------------------------------------

class Exception : public std::exception {
public:
    explicit Exception(const QString& message);
    const QString& Message() const noexcept { return fMessage; }
    const char* what() const noexcept override { return fWhat.constData(); }

private:
    QString fMessage;
    QByteArray fWhat;
};

#define PELLORAN_DECLARE_EXCEPTION(Name, Base)                                                     \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
    }

PELLORAN_DECLARE_EXCEPTION(EConvertError, Exception);
PELLORAN_DECLARE_EXCEPTION(EInOutError, Exception);
PELLORAN_DECLARE_EXCEPTION(EOutOfMemory, Exception);
PELLORAN_DECLARE_EXCEPTION(EAbort, Exception);

// ---- integer conversions ---------------------------------------------------
// Accepted forms: leading blanks, an optional sign, decimal digits, or hexadecimal digits after
// "$", "x", "X", "0x" or "0X". Hexadecimal texts may use the full unsigned width of the type
// and are read as two's complement. Nothing may follow the digits.

int32_t StrToInt(const QString& s);
bool TryStrToInt(const QString& s, int32_t& value);
int64_t StrToInt64(const QString& s);
bool TryStrToInt64(const QString& s, int64_t& value);
QString IntToStr(int64_t value);
// Upper-case hexadecimal, padded on the left with zeros to at least `digits` digits.
QString IntToHex(int64_t value, int digits);
// The number pattern "#,##0": decimal digits with the user's locale thousands separator between
// groups of three, whatever the locale's own habit of grouping.
QString FormatThousands(int64_t value);

// ---- text ------------------------------------------------------------------

// Removes every character up to U+0020 from both ends (or one end).
QString Trim(const QString& s);
QString TrimLeft(const QString& s);
QString TrimRight(const QString& s);
// Folds only the letters A to Z (or a to z); every other character stays as it is.
QString LowerCase(const QString& s);
QString UpperCase(const QString& s);
// Compares with the letters A to Z folded to lower case.
bool SameText(const QString& a, const QString& b);

// The system's 8-bit code page is the locale's character set. A locale without one of its own
// (C, POSIX: plain ASCII) reads and writes bytes one to one as Latin-1, so no byte is lost.
QString AnsiDecode(QByteArrayView bytes);
// A decoder of that code page, for text that arrives in pieces.
QStringDecoder AnsiDecoder();
QByteArray AnsiEncode(const QString& text);

// ---- paths and files -------------------------------------------------------

inline constexpr QChar PathDelim = u'/';

QString IncludeTrailingPathDelimiter(const QString& path);
QString ExcludeTrailingPathDelimiter(const QString& path);
// A folder without its trailing delimiter, except the root, which stays "/" (empty would stand
// for the working folder).
QString ExcludeTrailingFolderDelimiter(const QString& folder);
// The path up to and including the last delimiter.
QString ExtractFilePath(const QString& fileName);
// The path up to the last delimiter, without it (the root keeps its delimiter).
QString ExtractFileDir(const QString& fileName);
QString ExtractFileName(const QString& fileName);
// From the last full stop of the name part on, full stop included; empty without one.
QString ExtractFileExt(const QString& fileName);
QString ChangeFileExt(const QString& fileName, const QString& extension);

// True for an existing file that is not a folder.
bool FileExists(const QString& fileName);
bool DirectoryExists(const QString& directory);
// Creates the folder and every missing folder above it; false when that fails.
bool ForceDirectories(const QString& directory);

// The text the system gives for an error number (errno).
QString SysErrorMessage(int errorCode);

// ---- command line ----------------------------------------------------------

// Argument 0 is the program; a missing argument gives the empty text.
QString ParamStr(int index);
int ParamCount();
void SetCommandLine(const QStringList& arguments);

// ---- process-wide values ---------------------------------------------------

// The texts that stand for true and for false in conversions between texts and Booleans.
extern QStringList TrueBoolStrs;
extern QStringList FalseBoolStrs;
// The status with which the process exits once the program's main block has run.
extern int ExitCode;

// ---- clock -----------------------------------------------------------------

using TNowSource = std::function<QDateTime()>;

// Local date and time, from the clock source (the system clock unless a test replaced it).
QDateTime Now();
// Replaces the clock source; an empty source restores the system clock.
void SetNowSource(TNowSource source);
// Whole seconds between the two moments, truncated, in either order.
int64_t SecondsBetween(const QDateTime& a, const QDateTime& b);
