#include "shared/logging_utilities.h"

#include "shared/GeneralRuntime1Const.h"

#include <QtEndian>

#include <array>
#include <vector>

bool LogEnabled = false;
QString LogFileName;
bool LogBusy = false;
std::unique_ptr<TStringList> PendingLog;

namespace {

constexpr int ToolCount = 21;
const QString UnknownToolPrefix = QStringLiteral("(?\?)");

// The prefixes of the suite's tools by their code; the update checker's (code 3) carries the
// suite's major version and is made at run time.
QString ToolPrefixEntry(int code) {
    static const std::array<const char*, ToolCount> prefixes = {
        "(PLT): ",  "(CONC): ", "(WORD): ", nullptr,    "(KWIC): ", "(COLL): ", "(TAGR): ",
        "(ALGN): ", "(SPLT): ", "(CONV): ", "(VIEW): ", "(CHAR): ", "(INDX): ", "(SRCH): ",
        "(FILT): ", "(DICT): ", "(SETP): ", "(HELP): ", nullptr,    nullptr,    "(SRVR): ",
    };
    if (code == 3)
        return QStringLiteral("(UPD%1): ").arg(MajorVersion());
    const char* prefix = prefixes[size_t(code)];
    return prefix ? QString::fromLatin1(prefix) : UnknownToolPrefix;
}

const QString CRLF = QStringLiteral("\r\n");

// Takes the waiting entries out of PendingLog and puts them in front of the entry. The exit code
// hands the waiting text itself in as the entry; it is then not repeated.
QString ComposeEntry(const QString& text, bool withPrefix) {
    QString waiting;
    if (PendingLog) {
        waiting = PendingLog->Text();
        PendingLog->Clear();
    }
    if (!waiting.isEmpty() && text.startsWith(waiting))
        waiting.clear();
    const QString prefix = withPrefix ? ToolPrefix(ToolCode) : QString();
    if (waiting.isEmpty())
        return prefix + text;
    if (withPrefix)
        return waiting + prefix + text;
    return waiting + CRLF + text;
}

void WriteUtf16LE(TStream& stream, const QString& text) {
    std::vector<char16_t> units(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i)
        units[size_t(i)] = qToLittleEndian(char16_t(text[i].unicode()));
    stream.WriteBuffer(units.data(), int64_t(units.size() * sizeof(char16_t)));
}

std::unique_ptr<TFileStream> OpenLogFile() {
    if (FileExists(LogFileName)) {
        auto stream = std::make_unique<TFileStream>(LogFileName, fmOpenWrite | fmShareDenyWrite);
        stream->Seek(0, TSeekOrigin::soEnd);
        return stream;
    }
    auto stream = std::make_unique<TFileStream>(LogFileName, fmCreate);
    static const unsigned char byteOrderMark[] = {0xFF, 0xFE};
    stream->WriteBuffer(byteOrderMark, sizeof byteOrderMark);
    return stream;
}

} // namespace

QString ToolPrefix(int code) {
    const int reduced = code & 0x7F;
    return reduced < ToolCount ? ToolPrefixEntry(reduced) : UnknownToolPrefix;
}

void WriteLog(const QString& text, bool withPrefix) {
    if (!LogEnabled || LogFileName.isEmpty())
        return;
    if (LogBusy) {
        if (PendingLog)
            PendingLog->Add(text);
        return;
    }
    LogBusy = true;
    try {
        std::unique_ptr<TFileStream> stream = OpenLogFile();
        WriteUtf16LE(*stream, ComposeEntry(text, withPrefix));
    } catch (...) {
        // The log must never disturb the tool: a failing log is switched off, unreported.
        LogEnabled = false;
    }
    LogBusy = false;
}

void LogLine(const QString& text, bool lineBreak) {
    WriteLog(lineBreak ? text + CRLF : text, true);
}

void logging_utilities_Initialization() {
    PendingLog = std::make_unique<TStringList>();
    LogFileName.clear();
}

void logging_utilities_Finalization() {
    if (PendingLog && PendingLog->Count() > 0)
        LogLine(PendingLog->Text(), true);
    PendingLog.reset();
    LogFileName.clear();
}
