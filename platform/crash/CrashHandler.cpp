/*
 * Guards the program against two kinds of failure that share only the stderr output. An exception
 * leaving a callback is caught in CallEventHandler and goes through Deliver to the registered
 * handler, or to ReportToStderr when none is set. A fatal signal reaches FatalSignal once
 * InstallFatalSignalReport has run; that path uses neither the registered handler nor Qt.
 */
#include "platform/crash/CrashHandler.h"

#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace {

// Built on first use, so registering from another unit's static initialiser works whatever the
// initialisation order. It is empty until SetExceptionHandler runs.
TExceptionHandler& RegisteredHandler() {
    static TExceptionHandler handler;
    return handler;
}

// Lets Deliver take a thrown value that is no std::exception, such as an int, through the same
// path.
class UnknownException : public std::exception {
public:
    const char* what() const noexcept override { return "Unknown exception"; }
};

// If the registered handler itself throws, the error that reaches stderr is the original one, not
// the handler's.
void Deliver(const std::exception& error) noexcept {
    try {
        if (RegisteredHandler())
            RegisteredHandler()(error);
        else
            ReportToStderr(ExceptionMessage(error));
    } catch (...) {
        // A failing handler must not take the program down with it.
        ReportToStderr(ExceptionMessage(error));
    }
}

void FatalSignal(int signalNumber) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "\nfatal signal %d (%s); backtrace:\n",
                                signalNumber, strsignal(signalNumber));
    if (n > 0)
        (void)!::write(STDERR_FILENO, line, size_t(n));
    void* frames[64];
    const int depth = backtrace(frames, 64);
    // Writes straight to the descriptor; backtrace_symbols would allocate, and the heap may be
    // damaged by now.
    backtrace_symbols_fd(frames, depth, STDERR_FILENO);
    // The signal stays blocked while its handler runs, so the raised one takes effect on return
    // and the process ends with that signal's own status.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

} // namespace

void SetExceptionHandler(TExceptionHandler handler) {
    RegisteredHandler() = std::move(handler);
}

void CallEventHandler(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& error) {
        Deliver(error);
    } catch (...) {
        Deliver(UnknownException());
    }
}

QString ExceptionMessage(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    return QString::fromLocal8Bit(error.what());
}

void ReportToStderr(const QString& message) noexcept {
    try {
        const QString program = QCoreApplication::instance()
                                    ? QCoreApplication::applicationName()
                                    : QStringLiteral("Pelloran_version_check");
        std::fprintf(stderr, "%s: %s\n", program.toLocal8Bit().constData(),
                     message.toLocal8Bit().constData());
        std::fflush(stderr);
    } catch (...) {
    }
}

void InstallFatalSignalReport() {
    // Loads the unwinder now: it must not be loaded for the first time inside the handler.
    void* warmUp[1];
    backtrace(warmUp, 1);
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction action {};
        action.sa_handler = FatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signalNumber, &action, nullptr);
    }
}
