/*
 * Builds each path from the one before it: documents folder, settings folder, settings file, and
 * last the folder that this file names. A documents folder that cannot be found therefore raises
 * out of all four functions.
 */
#include "shared/user_and_system_utils.h"

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/shell/ShellFolders.h"
#include "shared/GeneralRuntime1Const.h"

QString MyDocumentsFolder() {
    QString folder;
    if (!SHGetSpecialFolderPath(CSIDL_PERSONAL, folder, false))
        throw Exception(QStringLiteral("Couldn't find My Documents folder location."));
    return folder;
}

QString DefaultSettingsFolder() {
    return IncludeTrailingPathDelimiter(MyDocumentsFolder()) + QStringLiteral("pelloran") +
           IntToStr(MajorVersion());
}

QString SettingsFolderFile() {
    return IncludeTrailingPathDelimiter(DefaultSettingsFolder()) +
           QStringLiteral("settings_folder.txt");
}

void ReadSettingsFolder(QString& folder) {
    // Cleared first, so that an early return or an exception leaves no old value behind.
    folder.clear();
    const QString fileName = SettingsFolderFile();
    if (!FileExists(fileName))
        return;
    const TIniFile settings(fileName);
    folder = settings.ReadString(QStringLiteral("Settings"), QStringLiteral("folder"), QString());
}
