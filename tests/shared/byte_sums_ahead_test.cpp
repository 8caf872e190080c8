/*
 * Checks that byte sums computed ahead by worker threads reach the caller under the right path.
 * The list given to the constructor fixes the order in which SumOf is expected to be asked; a path
 * that is not the next one is read on the spot and leaves the order untouched. Errors wait for the
 * request of their own path, and destruction may come before the list is used up.
 */
#include "shared/byte_sums_ahead.h"

#include "platform/rtl/SysUtils.h"
#include "shared/PL5_installable_files_types.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class ByteSumsAhead : public ::testing::Test {
protected:
    // A file of `size` bytes of `value`, whose byte sum is size * value.
    QString File(const QString& name, int size, char value) {
        const QString path = dir.filePath(name);
        WriteTestFile(path, QByteArray(size, value));
        return path;
    }
    QTemporaryDir dir;
};

// Many more paths than the workers may read ahead: they wait for room and go on as it opens.
TEST_F(ByteSumsAhead, EachPathTakesItsOwnSumInListOrder) {
    std::vector<QString> paths;
    std::vector<int64_t> expected;
    for (int i = 0; i < 500; ++i) {
        paths.push_back(File(QString("f%1").arg(i), 1000 + i, char(i % 100 + 1)));
        // Sizes and values both vary, so neighbouring files differ in their sums and a shifted
        // result shows. For i = 250 it is 1250 * 51 = 63750.
        expected.push_back(int64_t(1000 + i) * (i % 100 + 1));
    }
    TByteSumsAhead sums(paths);
    EXPECT_GE(sums.WorkerCount(), 1u);
    EXPECT_LE(sums.WorkerCount(), 4u);
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(sums.SumOf(paths[i]), expected[i]) << i;
}

TEST_F(ByteSumsAhead, AnErrorLeavesAtItsOwnPathAndTheRestGoOn) {
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString missing = dir.filePath("missing");
    const std::vector<QString> paths = {File("a", 10, 1), fifo, missing, File("b", 10, 2)};
    TByteSumsAhead sums(paths);
    EXPECT_EQ(sums.SumOf(paths[0]), 10);
    EXPECT_THROW(sums.SumOf(fifo), EFOpenError);
    // A missing file is no error here but sums to 0, as with FileByteSum.
    EXPECT_EQ(sums.SumOf(missing), 0);
    EXPECT_EQ(sums.SumOf(paths[3]), 20);
}

TEST_F(ByteSumsAhead, APathOutOfTurnIsReadDirectly) {
    const std::vector<QString> paths = {File("a", 10, 1), File("b", 10, 2)};
    const QString other = File("other", 7, 3);
    TByteSumsAhead sums(paths);
    EXPECT_EQ(sums.SumOf(other), 21);
    EXPECT_EQ(sums.SumOf(paths[1]), 20) << "not the next path: read here";
    // The two requests out of turn did not use up the first path, so the list still starts here.
    EXPECT_EQ(sums.SumOf(paths[0]), 10);
    EXPECT_EQ(sums.SumOf(paths[1]), 20);
}

TEST_F(ByteSumsAhead, EndingEarlyStopsTheWorkers) {
    std::vector<QString> paths;
    for (int i = 0; i < 200; ++i)
        paths.push_back(File(QString("f%1").arg(i), 100, 1));
    {
        TByteSumsAhead sums(paths);
        EXPECT_EQ(sums.SumOf(paths[0]), 100);
    } // joins without reading the other 199 files
    TByteSumsAhead none({});
    EXPECT_EQ(none.WorkerCount(), 0u);
    EXPECT_EQ(none.SumOf(paths[1]), 100);
}

} // namespace
