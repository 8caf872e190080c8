#pragma once
// The crash reporter: the boundary around every event handler that the platform layer calls,
// and a report on stderr for a fatal signal.

#include <QString>

#include <exception>
#include <functional>

// Receives an exception that left an event handler. The application registers its own
// (an error box and a line on stderr); until then the exception is written to stderr.
using TExceptionHandler = std::function<void(const std::exception& error)>;
void SetExceptionHandler(TExceptionHandler handler);

// Runs an event handler. No exception leaves it: each is handed to the exception handler, so
// the handler that raised ends there and the caller (a Qt frame) goes on.
void CallEventHandler(const std::function<void()>& handler) noexcept;

// The message of an exception as the user is shown it.
QString ExceptionMessage(const std::exception& error);

// Writes the message to stderr, one line, prefixed with the program's name.
void ReportToStderr(const QString& message) noexcept;

// From here on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a report with a
// backtrace to stderr before the process ends as the signal would have ended it.
void InstallFatalSignalReport();
