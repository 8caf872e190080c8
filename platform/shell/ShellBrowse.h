#pragma once
// The shell's modal folder chooser. Every chooser goes through one presenter: production shows
// Qt's own widget-based folder dialog, which behaves the same under every desktop and
// offscreen; tests put in their own.

#include <QString>

class QWidget;

struct TBrowseInfo {
    // The window the chooser is modal to; nullptr for none.
    QWidget* owner = nullptr;
    // The chooser's caption; the empty text leaves the dialog's own.
    QString title;
    // The folder the chooser opens at; a text that names no folder leaves the dialog's own start.
    QString folder;
};

class TFolderPresenter {
public:
    virtual ~TFolderPresenter() = default;
    // Shows the chooser modally. Answers true with chosen set to the folder the user confirmed,
    // or false when the user cancelled or no chooser can be shown (chosen then unchanged).
    virtual bool BrowseFolder(const TBrowseInfo& info, QString& chosen) = 0;
};

// Replaces the presenter for every later chooser; nullptr brings back the real dialog.
// The caller keeps ownership.
void SetFolderPresenter(TFolderPresenter* presenter);
TFolderPresenter& FolderPresenter();

// Shows the chooser through the presenter. On a confirmed choice answers true and sets path to
// the chosen folder's absolute path without a trailing delimiter ("/" for the root; the empty
// text for a choice that names no path). Otherwise answers false and leaves path unchanged.
bool SHBrowseForFolder(const TBrowseInfo& info, QString& path);
