// Serves a folder on the loopback interface as the maker's site: every file in it under
// "/downloads/version5/". It also answers as an HTTP proxy. Each request line goes to stdout.
//
//     demo_server --root FOLDER [--port N] [--port-file FILE]

#include "tests/support/TestHttpServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription("Serves FOLDER as http://127.0.0.1:PORT/downloads/version5/");
    options.addHelpOption();
    options.addOption({"root", "The folder to serve.", "FOLDER"});
    options.addOption({"port", "The port to listen on (0: any free one).", "N", "0"});
    options.addOption({"port-file", "Where to write the port once listening.", "FILE"});
    // Prints the help or a parse error and exits by itself, so the code below sees only known
    // options.
    options.process(application);
    // Without the isSet test, a missing --root would give an empty path, which QDir takes as the
    // current folder.
    if (!options.isSet("root") || !QDir(options.value("root")).exists()) {
        std::fprintf(stderr, "demo_server: --root must name an existing folder\n");
        return 2;
    }
    bool portOk = false;
    const uint port = options.value("port").toUInt(&portOk);
    // "abc" and "-1" fail the conversion, while 70000 converts and needs the range test: the cast
    // to quint16 would turn it into 4464.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "demo_server: --port must be a port number\n");
        return 2;
    }
    try {
        TestHttpServer server{quint16(port)};
        server.ServeFolder("/downloads/version5/", options.value("root"));
        server.SetRequestObserver([](const QString& line) {
            std::printf("demo server: %s\n", qPrintable(line));
            // Output to a pipe or file is buffered in blocks, so without the flush a reader would
            // see request lines late.
            std::fflush(stdout);
        });
        // Written only once the server object exists, as the number comes from it and not from the
        // option, which may be 0. The file is closed at the end of this block, before the event
        // loop starts.
        if (options.isSet("port-file")) {
            QFile portFile(options.value("port-file"));
            if (!portFile.open(QIODevice::WriteOnly) ||
                portFile.write(QByteArray::number(server.Port()) + "\n") < 0) {
                std::fprintf(stderr, "demo_server: cannot write the port file\n");
                return 1;
            }
        }
        std::printf("demo server: serving %s at %s/downloads/version5/\n",
                    qPrintable(options.value("root")), qPrintable(server.Url("")));
        std::fflush(stdout);
        // Blocks in the event loop; the server is local to the try block and so lives until the
        // loop ends.
        return application.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo_server: %s\n", error.what());
        // Failures after the options were accepted end with 1, while unusable --root or --port
        // values end with 2.
        return 1;
    }
}
