// The update checker's process: Qt, the command line, then the program's main block.
#include "app/Pelloran_version_check.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    // Argument 0 is the running program's absolute path, whatever started it.
    if (!arguments.isEmpty())
        arguments[0] = QCoreApplication::applicationFilePath();
    SetCommandLine(arguments);
    return Pelloran_version_check_Main();
}
