#pragma once
// Stands in for the user at message boxes: records every box and gives the queued answers.

#include "platform/vcl/Dialogs.h"

#include <QList>

#include <deque>
#include <functional>

class RecordingPresenter : public TDialogPresenter {
public:
    RecordingPresenter() { SetDialogPresenter(this); }
    ~RecordingPresenter() override { SetDialogPresenter(nullptr); }
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    // The answer of the next box; without one a box is answered by its first button.
    void SetNextAnswer(int modalResult) { fAnswers.push_back(modalResult); }
    // Runs while a box is "open", as the user's time at the box would (its nested loop).
    void WhileOpen(std::function<void(const TMessageBoxRequest&)> action) {
        fWhileOpen = std::move(action);
    }

    int ShowMessageBox(const TMessageBoxRequest& request) override;

    const QList<TMessageBoxRequest>& Boxes() const { return fBoxes; }
    QStringList Texts() const;

private:
    QList<TMessageBoxRequest> fBoxes;
    std::deque<int> fAnswers;
    std::function<void(const TMessageBoxRequest&)> fWhileOpen;
};
