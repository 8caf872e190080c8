/*
 * Splits the parameter text into words, then launches detached; an empty file name answers false.
 */
#include "platform/shell/ShellExecute.h"

#include <QProcess>

bool ShellExecuteEx(const TShellExecuteInfo& info) {
    if (info.file.isEmpty())
        return false;
    const QStringList arguments = QProcess::splitCommand(info.parameters);
    return QProcess::startDetached(info.file, arguments, info.directory);
}
