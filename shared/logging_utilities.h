#pragma once
// The suite's shared tool log: appends entries to a file of UTF-16 (little-endian) characters,
// each optionally preceded by the prefix of the tool that writes it. It writes only while
// LogEnabled is on and LogFileName names a file; any error turns it off for the rest of the run.

#include "platform/rtl/Classes.h"

#include <QString>

#include <cstdint>
#include <memory>

// The tool that is running: the update checker.
inline constexpr uint8_t ToolCode = 3;

extern bool LogEnabled;
extern QString LogFileName;
// A write is under way; entries that arrive meanwhile wait in PendingLog.
extern bool LogBusy;
extern std::unique_ptr<TStringList> PendingLog;

// The prefix of a tool code; only its low 7 bits count.
QString ToolPrefix(int code);
// Appends `text`, preceded by the running tool's prefix when `withPrefix` is set.
void WriteLog(const QString& text, bool withPrefix);
// Writes `text` with the prefix, followed by CR LF when `lineBreak` is set.
void LogLine(const QString& text, bool lineBreak);

void logging_utilities_Initialization();
void logging_utilities_Finalization();
