#include "app/pelloran_version_checkerU_new.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"
#include "shared/folder_browsing.h"

void TFormPLVersionChecker::ButtonBrowseClick(TObject* Sender) {
    // The other-folder button changes where other-type files go; every other sender the
    // download folder. The program's own folder never changes here.
    const bool otherFolder = Sender == SpeedButtonNonProg;
    TEdit* edit = otherFolder ? EditFolderDocsPL : EditFolderPelloran;
    QString& field = otherFolder ? extract_folder_docs : download_folder;

    QString folder = edit->Text();
    if (!BrowseForFolder(Widget(), folder, QString()))
        return;
    edit->SetText(folder);
    field = IncludeTrailingPathDelimiter(edit->Text());
    ShowMessage(folder);
}
