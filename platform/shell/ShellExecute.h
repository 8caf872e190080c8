#pragma once
// Starting a program the way the shell does: detached, not waited for.

#include <QString>

struct TShellExecuteInfo {
    // The program's path.
    QString file;
    // The arguments as one command-line text; quotes group words. Never passed to a shell.
    QString parameters;
    // The working folder of the started program.
    QString directory;
    // Asks for no window; a started Linux program decides its windows itself, so this has no
    // effect here.
    bool hidden = false;
};

// Starts the program in its own process, which outlives this one; true when it started.
bool ShellExecuteEx(const TShellExecuteInfo& info);
