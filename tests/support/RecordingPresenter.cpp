/*
 * Answers dialogs from queues in place of a user: a request is recorded first, then the oldest
 * queued answer is used up, and an empty queue falls back to a default.
 */
#include "tests/support/RecordingPresenter.h"

#include <QStringList>

namespace {

int FirstButtonResult(const TMsgDlgButtons& buttons) {
    if (buttons.isEmpty())
        return mrOk;
    switch (buttons.front()) {
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    case mbCancel:
        return mrCancel;
    default:
        return mrOk;
    }
}

} // namespace

int RecordingPresenter::ShowMessageBox(const TMessageBoxRequest& request) {
    fBoxes.push_back(request);
    // The callback runs before the queue is looked at, so it can still queue the answer for this
    // very box.
    if (fWhileOpen)
        fWhileOpen(request);
    if (fAnswers.empty())
        return FirstButtonResult(request.buttons);
    const int answer = fAnswers.front();
    fAnswers.pop_front();
    return answer;
}

bool RecordingPresenter::BrowseFolder(const TBrowseInfo& info, QString& chosen) {
    fChoosers.push_back(info);
    if (fFolders.empty())
        return false;
    const std::optional<QString> answer = fFolders.front();
    fFolders.pop_front();
    // An empty optional is a queued cancel; it is used up like a folder, and `chosen` stays
    // untouched.
    if (!answer)
        return false;
    chosen = *answer;
    return true;
}

QStringList RecordingPresenter::Texts() const {
    QStringList texts;
    for (const TMessageBoxRequest& box : fBoxes)
        texts << box.text;
    return texts;
}
