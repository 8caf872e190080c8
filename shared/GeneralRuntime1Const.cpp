/*
 * Looks up the Boolean texts in the installed translations at each call, so a translator installed
 * later affects only later calls.
 */
#include "shared/GeneralRuntime1Const.h"

#include <QCoreApplication>

QString sYesText() {
    return QCoreApplication::translate("GeneralRuntime1Const", "Yes");
}

QString sNoText() {
    return QCoreApplication::translate("GeneralRuntime1Const", "No");
}

QString sTrueText() {
    return QCoreApplication::translate("GeneralRuntime1Const", "true");
}

QString sFalseText() {
    return QCoreApplication::translate("GeneralRuntime1Const", "false");
}

int MajorVersion() {
    return 5;
}
