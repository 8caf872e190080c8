#pragma once
// The user's documents folder, the suite's settings folder under it, and the folder that the
// user chose for the suite's other files.

#include <QString>

// The documents folder; raises Exception "Couldn't find My Documents folder location." when
// the user has none (see SHGetSpecialFolderPath).
QString MyDocumentsFolder();
// The documents folder followed by "pelloran5", without a trailing delimiter.
QString DefaultSettingsFolder();
// "settings_folder.txt" in the default settings folder.
QString SettingsFolderFile();
// Sets folder to the value of "folder" in section "Settings" of the settings-folder file, as
// written there, or to the empty text when the file or the value is missing. Raises as
// MyDocumentsFolder.
void ReadSettingsFolder(QString& folder);
