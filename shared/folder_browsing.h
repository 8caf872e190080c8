#pragma once
// The suite's folder picker.

#include <QString>

class QWidget;

// Shows the modal folder chooser over owner, opened at folder, with title as its caption (the
// empty text for none of the suite's own). Answers true when the user confirmed a choice: folder
// then holds the chosen folder's absolute path without a trailing delimiter ("/" for the root,
// the empty text for a choice that names no path). Answers false when the user cancelled or no
// chooser can be shown; folder is then unchanged.
bool BrowseForFolder(QWidget* owner, QString& folder, const QString& title);
