#pragma once
// The update decision for one listed file and the check log, apart from the window: what the
// decision needs of the window comes in a small context.

#include <QString>

#include <cstdint>
#include <functional>

struct TUpdateDecisionContext {
    // The developer machine: no file needs an update, and no installed copy is read.
    bool developer_pc = false;
    // Started with "/log": every judged file gets a line in the check log.
    bool logging = false;
    // The check log's path.
    QString check_log;
    // False while a row is judged whose name from the page is no plain file name: its copy
    // counts as not installed, and nothing is looked up on disk for it.
    bool plain_name = true;
    // The byte sum of an installed copy; FileByteSum when empty.
    std::function<int64_t(const QString& path)> byte_sum;
};

// Whether the installed copy at `path` must be replaced, judged from the row's texts of the
// versions page: current version, installed version ("yours"), uncompressed size and checksum.
// Writes one check-log line per judged file. Raises EConvertError for a version or size text that
// is not a number, and what the byte sum raises for a copy that cannot be read.
bool NeedsUpdate(const TUpdateDecisionContext& context, const QString& path, const QString& current,
                 const QString& yours, const QString& uncompressed_size, const QString& checksum);
// Whether NeedsUpdate reads the installed copy at `path` at all: never for the occasional
// library, nor for any file on the developer machine, nor for a name that is no plain name.
bool JudgesInstalledCopy(const TUpdateDecisionContext& context, const QString& path);
// Appends one line to the check log when logging; a line that cannot be written is dropped.
void CheckLog(const TUpdateDecisionContext& context, const QString& line);

// One comparable number of a dotted version text: the parts weigh 10^8, 10^6, 10^4, 100 and 1
// and wrap in 32 bits. Raises EConvertError for a part before a full stop that is no integer.
int32_t VersionToNumber(const QString& version);
// Whether the developer-machine marker beside the program carries the developer text.
bool IsDeveloperPC();
