#pragma once
// The shell's special folders of the current user.

#include <QString>

// The user's documents folder (the personal folder).
inline constexpr int CSIDL_PERSONAL = 5;

// Sets path to the special folder and answers true, or answers false when the user has no
// such folder. The documents folder is the XDG documents directory (user-dirs.dirs, else
// $HOME/Documents). There is none when the home folder is unknown: HOME unset, empty, not an
// absolute path, or not an existing folder. The documents folder itself need not exist; with
// create set it is made (with its parents) when missing, and failing that the answer is false.
bool SHGetSpecialFolderPath(int folder, QString& path, bool create);
