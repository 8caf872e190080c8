/*
 * Turns a message box request into a modal QMessageBox and the user's click back into a
 * TModalResult. MessageDlg packs its arguments into a request for the current presenter: the one
 * set with SetDialogPresenter, or else the built-in Qt one. ShowMessage takes the same path and
 * drops the answer.
 */
#include "platform/vcl/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <map>

namespace {

QMessageBox::Icon IconFor(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

QString CaptionFor(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    case mtCustom:
        break;
    }
    // mtCustom has no caption of its own, so the box carries the application's display name.
    return QApplication::applicationDisplayName();
}

struct ButtonText {
    const char* caption;
    int result;
};

ButtonText TextOf(TMsgDlgBtn button) {
    switch (button) {
    case mbYes:
        return {"&Yes", mrYes};
    case mbNo:
        return {"&No", mrNo};
    case mbOK:
        return {"OK", mrOk};
    case mbCancel:
        return {"Cancel", mrCancel};
    case mbAbort:
        return {"&Abort", mrAbort};
    case mbRetry:
        return {"&Retry", mrRetry};
    case mbIgnore:
        return {"&Ignore", mrIgnore};
    case mbAll:
        return {"&All", mrAll};
    case mbNoToAll:
        return {"N&o to All", mrNoToAll};
    case mbYesToAll:
        return {"Yes to &All", mrYesToAll};
    case mbHelp:
        return {"&Help", mrHelp};
    case mbClose:
        return {"&Close", mrClose};
    }
    return {"OK", mrOk};
}

class QtMessageBoxPresenter : public TDialogPresenter {
public:
    int ShowMessageBox(const TMessageBoxRequest& request) override {
        QMessageBox box(IconFor(request.type), CaptionFor(request.type), request.text,
                        QMessageBox::NoButton, QApplication::activeWindow());
        // The buttons are custom ones, so the answer comes from looking up the clicked button here
        // and not from exec's return value: a click on No yields mrNo, 7.
        std::map<QAbstractButton*, int> results;
        for (TMsgDlgBtn button : request.buttons) {
            const ButtonText text = TextOf(button);
            // The role does not change the answer. Qt lets Escape stand for a RejectRole button
            // when there is exactly one.
            const auto role = text.result == mrCancel || text.result == mrNo
                                  ? QMessageBox::RejectRole
                                  : QMessageBox::AcceptRole;
            QPushButton* shown = box.addButton(QString::fromLatin1(text.caption), role);
            results[shown] = text.result;
            // The map holds one entry only after the first button, which thus becomes the default.
            if (results.size() == 1)
                box.setDefaultButton(shown);
        }
        box.exec();
        const auto chosen = results.find(box.clickedButton());
        if (chosen != results.end())
            return chosen->second;
        // Reached when the clicked button is not in the map. With an empty button list Qt adds an
        // OK button itself, and the answer is mrNone.
        return request.buttons.contains(mbCancel) ? mrCancel : mrNone;
    }
};

TDialogPresenter* gPresenter = nullptr;

} // namespace

void SetDialogPresenter(TDialogPresenter* presenter) {
    // A bare pointer: the presenter must outlive its use here or be replaced with nullptr first.
    gPresenter = presenter;
}

TDialogPresenter& DialogPresenter() {
    static QtMessageBoxPresenter production;
    return gPresenter ? *gPresenter : production;
}

int MessageDlg(const QString& message, TMsgDlgType type, const TMsgDlgButtons& buttons,
               int helpContext) {
    return DialogPresenter().ShowMessageBox(
        TMessageBoxRequest{type, message, buttons, helpContext});
}

void ShowMessage(const QString& message) {
    MessageDlg(message, mtCustom, {mbOK}, 0);
}
