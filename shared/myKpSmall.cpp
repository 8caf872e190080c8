/*
 * Keeps a flag and two values as globals: start-up clears only the flag, exit only the values.
 */
#include "shared/myKpSmall.h"

#include "shared/logging_utilities.h"

#include <QString>

uint8_t KpFlag = 0;
int32_t KpValue1 = 0;
int32_t KpValue2 = 0;

void myKpSmall_Initialization() {
    KpFlag = 0;
}

void myKpSmall_Finalization() {
    KpValue1 = 0;
    KpValue2 = 0;
    if (LogEnabled)
        LogLine(QStringLiteral("quit myKpSmall"), true);
}
