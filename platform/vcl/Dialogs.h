#pragma once
// Modal message boxes. Every box goes through one presenter: production shows a QMessageBox
// (whose nested event loop keeps network events flowing), tests put in their own.

#include <QList>
#include <QString>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
// The buttons in the order they are shown.
using TMsgDlgButtons = QList<TMsgDlgBtn>;

// The answers of a modal box.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

struct TMessageBoxRequest {
    TMsgDlgType type = mtCustom;
    QString text;
    TMsgDlgButtons buttons;
    int helpContext = 0;
};

class TDialogPresenter {
public:
    virtual ~TDialogPresenter() = default;
    // Shows the box modally and answers the button the user chose, as a TModalResult.
    virtual int ShowMessageBox(const TMessageBoxRequest& request) = 0;
};

// Replaces the presenter for every later box; nullptr brings back the real boxes.
// The caller keeps ownership.
void SetDialogPresenter(TDialogPresenter* presenter);
TDialogPresenter& DialogPresenter();

int MessageDlg(const QString& message, TMsgDlgType type, const TMsgDlgButtons& buttons,
               int helpContext);
// A plain box with the text and an OK button.
void ShowMessage(const QString& message);
