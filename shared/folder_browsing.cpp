/*
 * Lets the chooser fill a local string, copied to folder only after a confirmed choice.
 */
#include "shared/folder_browsing.h"

#include "platform/shell/ShellBrowse.h"

bool BrowseForFolder(QWidget* owner, QString& folder, const QString& title) {
    QString chosen;
    if (!SHBrowseForFolder(TBrowseInfo{owner, title, folder}, chosen))
        return false;
    folder = chosen;
    return true;
}
