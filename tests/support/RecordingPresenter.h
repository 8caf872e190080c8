#pragma once
// Stands in for the user at message boxes and folder choosers: records every one and gives
// the queued answers.

#include "platform/shell/ShellBrowse.h"
#include "platform/vcl/Dialogs.h"

#include <QList>

#include <deque>
#include <functional>
#include <optional>

class RecordingPresenter : public TDialogPresenter, public TFolderPresenter {
public:
    RecordingPresenter() {
        SetDialogPresenter(this);
        SetFolderPresenter(this);
    }
    ~RecordingPresenter() override {
        SetDialogPresenter(nullptr);
        SetFolderPresenter(nullptr);
    }
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    // The answer of the next box; without one a box is answered by its first button.
    void SetNextAnswer(int modalResult) { fAnswers.push_back(modalResult); }
    // Runs while a box is "open", as the user's time at the box would (its nested loop).
    void WhileOpen(std::function<void(const TMessageBoxRequest&)> action) {
        fWhileOpen = std::move(action);
    }

    // The folder that the next chooser confirms, as the chooser gives it; a chooser without a
    // queued folder is cancelled.
    void SetNextFolder(const QString& folder) { fFolders.push_back(folder); }
    void SetNextFolderCancelled() { fFolders.push_back(std::nullopt); }

    int ShowMessageBox(const TMessageBoxRequest& request) override;
    bool BrowseFolder(const TBrowseInfo& info, QString& chosen) override;

    const QList<TMessageBoxRequest>& Boxes() const { return fBoxes; }
    QStringList Texts() const;
    const QList<TBrowseInfo>& Choosers() const { return fChoosers; }

private:
    QList<TMessageBoxRequest> fBoxes;
    QList<TBrowseInfo> fChoosers;
    std::deque<std::optional<QString>> fFolders;
    std::deque<int> fAnswers;
    std::function<void(const TMessageBoxRequest&)> fWhileOpen;
};
