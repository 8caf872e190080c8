#include "platform/shell/ShellBrowse.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

class QtFolderPresenter : public TFolderPresenter {
public:
    bool BrowseFolder(const TBrowseInfo& info, QString& chosen) override {
        // A dialog needs a widget application; a console-only process cannot show one.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        QFileDialog dialog(info.owner);
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Directory mode keeps the editable path field; a typed folder that does not exist is
        // refused by the dialog itself and it stays open.
        dialog.setFileMode(QFileDialog::Directory);
        if (!info.title.isEmpty())
            dialog.setWindowTitle(info.title);
        if (QFileInfo(info.folder).isDir())
            dialog.setDirectory(info.folder);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        chosen = dialog.selectedFiles().value(0);
        return true;
    }
};

TFolderPresenter* gPresenter = nullptr;

// The chooser's answer as a plain absolute path: "/a/b/" and "/a/./b" become "/a/b", the root
// stays "/".
QString FileSystemPath(const QString& chosen) {
    if (chosen.isEmpty())
        return QString();
    return QDir::cleanPath(QDir::current().absoluteFilePath(chosen));
}

} // namespace

void SetFolderPresenter(TFolderPresenter* presenter) {
    gPresenter = presenter;
}

TFolderPresenter& FolderPresenter() {
    static QtFolderPresenter production;
    return gPresenter ? *gPresenter : production;
}

bool SHBrowseForFolder(const TBrowseInfo& info, QString& path) {
    QString chosen;
    if (!FolderPresenter().BrowseFolder(info, chosen))
        return false;
    path = FileSystemPath(chosen);
    return true;
}
