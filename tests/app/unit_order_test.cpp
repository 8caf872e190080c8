#include "app/Pelloran_version_check.h"

#include "shared/logging_utilities.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray Utf16LE(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// The program never switches the shared tool log on; a suite tool that does sees the units
// note their exit, the log's own unit last.
TEST(UnitOrder, ExitNotesGoToTheToolLogInTheUnitsReverseOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    StartUnits();
    LogFileName = dir.filePath(QStringLiteral("tool.log"));
    LogEnabled = true;
    StopUnits();

    QFile log(dir.filePath(QStringLiteral("tool.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(),
              Utf16LE(QStringLiteral("(UPD5): quit wingenok, (UPD5): quit myKpSmall\r\n")));
    EXPECT_TRUE(LogFileName.isEmpty());
    EXPECT_EQ(PendingLog, nullptr);
}

TEST(UnitOrder, TheProgramsStartAndExitLeaveTheToolLogOff) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    StartUnits();
    EXPECT_FALSE(LogEnabled);
    EXPECT_TRUE(LogFileName.isEmpty());
    LogFileName = dir.filePath(QStringLiteral("tool.log"));
    StopUnits();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("tool.log"))));
}

} // namespace
