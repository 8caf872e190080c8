// The update checker's process: Qt, the command line, then the program's main block.
#include "app/Pelloran_version_check.h"
#include "platform/rtl/Descriptors.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
    // The desktop's usual soft limit is far below what a long download queue can use; where the
    // hard limit is no higher, the queue waits for free descriptors instead.
    RaiseOpenFileLimit();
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
