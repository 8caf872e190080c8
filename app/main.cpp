// The update checker's process: Qt, the command line, then the program's main block.
#include "app/Pelloran_version_check.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
    // The toolkit takes its own options ("-platform", "-reverse", ...) out of argv: the
    // program's arguments are taken first, as the user gave them.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QApplication qtApplication(argc, argv);
    // Argument 0 is the running program's absolute path, whatever started it.
    if (!arguments.isEmpty())
        arguments[0] = QCoreApplication::applicationFilePath();
    SetCommandLine(arguments);
    return Pelloran_version_check_Main();
}
