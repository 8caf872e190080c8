/*
 * Fills the Boolean text lists and one process-wide record of screen, system and locale values at
 * start-up, and blanks that record at exit. SystemValues hands out a reference to the record
 * itself, so it shows default values before initialization and after finalization. Later system
 * changes are not picked up.
 */
#include "shared/WinGenOk.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "shared/GeneralRuntime1Const.h"
#include "shared/logging_utilities.h"

#include <QLocale>
#include <QSysInfo>

#include <unistd.h>

namespace {

TSystemValues gSystemValues;

TOSVersion ReadOSVersion() {
    return {QSysInfo::prettyProductName(), QSysInfo::productVersion(), QSysInfo::kernelVersion()};
}

TSystemInfo ReadSystemInfo() {
    TSystemInfo info;
    info.processors = int(sysconf(_SC_NPROCESSORS_ONLN));
    info.pageSize = int(sysconf(_SC_PAGESIZE));
    return info;
}

TLocaleFormats ReadLocaleFormats() {
    const QLocale locale = QLocale::system();
    TLocaleFormats formats;
    // front() needs a non-empty string, hence the fallback to a point; of a longer separator only
    // the first character is kept.
    formats.decimalSeparator =
        locale.decimalPoint().isEmpty() ? QChar(u'.') : locale.decimalPoint().front();
    formats.thousandSeparator = locale.groupSeparator();
    formats.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    formats.longDateFormat = locale.dateFormat(QLocale::LongFormat);
    formats.timeFormat = locale.timeFormat(QLocale::ShortFormat);
    formats.currencyString = locale.currencySymbol();
    return formats;
}

void SetBooleanTexts() {
    // The texts are translated here once, so the translator must be installed before
    // initialization.
    TrueBoolStrs = QStringList{sYesText(), sTrueText()};
    FalseBoolStrs = QStringList{sNoText(), sFalseText()};
}

void ReadSystemValues() {
    gSystemValues.workArea = Screen->WorkAreaRect();
    gSystemValues.osVersion = ReadOSVersion();
    gSystemValues.systemInfo = ReadSystemInfo();
    gSystemValues.formats = ReadLocaleFormats();
}

void ReleaseSystemValues() {
    gSystemValues = TSystemValues{};
}

} // namespace

bool IsDigit(QChar c) {
    return c != QChar(u'\0') && DigitSet.contains(c);
}

const TSystemValues& SystemValues() {
    return gSystemValues;
}

void WinGenOk_Initialization() {
    SetBooleanTexts();
    ReadSystemValues();
}

void WinGenOk_Finalization() {
    // Must run before logging_utilities_Finalization, which clears LogFileName and so would
    // silence this entry.
    if (LogEnabled)
        LogLine(QStringLiteral("quit wingenok, "), false);
    ReleaseSystemValues();
}
