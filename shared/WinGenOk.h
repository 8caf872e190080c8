#pragma once
// The suite's general helpers: the digit test, and the process-wide values set at start-up.

#include <QChar>
#include <QRect>
#include <QString>

// The characters that IsDigit accepts.
inline const QString DigitSet = QStringLiteral("0123456789");

// True for the ten characters "0" to "9" only: no other Unicode digit, and not NUL.
bool IsDigit(QChar c);

// The system's values as read once at start-up.
struct TOSVersion {
    QString productName;    // e.g. "Debian GNU/Linux 12 (bookworm)"
    QString productVersion; // e.g. "12"
    QString kernelVersion;  // e.g. "6.1.0-18-amd64"
};

struct TSystemInfo {
    int processors = 0;
    int pageSize = 0;
};

struct TLocaleFormats {
    QChar decimalSeparator;
    QString thousandSeparator;
    QString shortDateFormat;
    QString longDateFormat;
    QString timeFormat;
    QString currencyString;
};

struct TSystemValues {
    QRect workArea;
    TOSVersion osVersion;
    TSystemInfo systemInfo;
    TLocaleFormats formats;
};

// Nothing in the program reads these; they are kept for the suite's other tools.
const TSystemValues& SystemValues();

// Sets TrueBoolStrs to ("Yes", "true") and FalseBoolStrs to ("No", "false"), then reads the
// system values.
void WinGenOk_Initialization();
// Notes the exit in the shared tool log when it is on, then releases the system values.
void WinGenOk_Finalization();
