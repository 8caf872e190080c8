/*
 * Answers the documents folder once the home folder has proved usable, and clears the caller's
 * path first, so that a failure leaves it empty.
 */
#include "platform/shell/ShellFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Qt falls back to the root folder when HOME is unset, so the variable is tested directly.
bool HasHomeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return false;
    return QFileInfo(home).isDir();
}

} // namespace

bool SHGetSpecialFolderPath(int folder, QString& path, bool create) {
    path.clear();
    if (folder != CSIDL_PERSONAL || !HasHomeFolder())
        return false;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QDir::isAbsolutePath(documents))
        return false;
    if (create && !QFileInfo(documents).isDir() && !QDir().mkpath(documents))
        return false;
    path = documents;
    return true;
}
