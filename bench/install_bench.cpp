// Install of one archive made by `zip`, through the window's Install button, against
// `unzip -o -q` of the same archive into an empty folder followed by `sync`, on the same disk,
// side by side in each round. Both flush to disk: Install each member before its rename, the
// reference all at once.
//   2,000 members, 512 MiB:           Install / (unzip + sync) at most 0.80
//   20,000 members against 2,000 (small members, so that the cost per member shows): at most
//   11, once with every member going to the program folder, once with half of them going to
//   the "other" folder.
// Writing and flushing the same files one by one from memory, into the same folders, is shown
// beside them: it is the floor under Install, the disk's own cost of one flush per file.
//   install_bench [FOLDER [large|scaling]]   (default: /tmp/pelloran_install_bench, its archives
//                                            made once; both measurements)
#include "app/pelloran_version_checkerU_new.h"
#include "app/pelloran_version_checkerU_new_table.h"
#include "bench/PlainRead.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Answers Yes to Install's question; no other box is expected.
class YesPresenter : public TDialogPresenter {
public:
    int ShowMessageBox(const TMessageBoxRequest& request) override {
        if (request.type != mtConfirmation) {
            std::fprintf(stderr, "unexpected box: %s\n", qPrintable(request.text));
            std::exit(1);
        }
        return mrYes;
    }
};

struct Shape {
    const char* label;
    int members;
    int64_t memberSize;
    // Every other member is of a type that goes to the "other" folder; else all go to the
    // program folder.
    bool twoFolders = true;
};

// Half of each member is random, half repeats a text, so that deflate has work on both.
QByteArray MemberContent(int index, int64_t size) {
    QByteArray bytes(size, Qt::Uninitialized);
    uint64_t state = 0x9E3779B97F4A7C15u ^ uint64_t(index + 1) * 0x2545F4914F6CDD1Du;
    const int64_t randomPart = size / 2;
    for (qsizetype i = 0; i < randomPart; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = char(state);
    }
    static const QByteArray text = "Pelloran Tools text analysis, member data line.\n";
    for (qsizetype i = randomPart; i < size; ++i)
        bytes[i] = text[i % text.size()];
    return bytes;
}

// A program file, or every other one a text, which Install puts into the "other" folder.
QString MemberName(const Shape& shape, int index) {
    return QStringLiteral("file%1%2")
        .arg(index, 5, 10, QChar(u'0'))
        .arg(shape.twoFolders && index % 2 ? ".txt" : ".dll");
}

void Fail(const char* what, const QString& detail) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(detail));
    std::exit(1);
}

void Run(const QString& program, const QStringList& arguments, const QString& folder = {}) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        Fail("failed", program + u' ' + arguments.join(u' '));
}

// The archive of that shape, made once by zip from a scratch folder.
QString MakeArchive(const QString& root, const Shape& shape) {
    const QString archive = root + QStringLiteral("/%1.zip").arg(shape.label);
    const QString done = archive + QStringLiteral(".done");
    if (QFileInfo::exists(done))
        return archive;
    const QString source = root + QStringLiteral("/source-") + shape.label;
    QDir(source).removeRecursively();
    QDir().mkpath(source);
    for (int i = 0; i < shape.members; ++i) {
        QFile file(source + u'/' + MemberName(shape, i));
        const QByteArray content = MemberContent(i, shape.memberSize);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            Fail("cannot write", file.fileName());
    }
    QFile::remove(archive);
    Run(QStringLiteral("zip"), {"-q", "-r", archive, "."}, source);
    QDir(source).removeRecursively();
    QFile(done).open(QIODevice::WriteOnly);
    return archive;
}

void EmptyFolder(const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

// Writes every member from memory to its own file and flushes it, one by one, into the two
// folders that Install writes to; the bytes of one member stand for all, which is the same
// work for the disk.
void WriteOneByOne(const QString& folder, const Shape& shape) {
    const QByteArray content = MemberContent(0, shape.memberSize);
    const QString folders[] = {folder + QStringLiteral("/program"),
                               folder + QStringLiteral("/other")};
    for (const QString& made : folders)
        QDir().mkpath(made);
    for (int i = 0; i < shape.members; ++i) {
        const int fd = ::open(
            QFile::encodeName(folders[shape.twoFolders ? i % 2 : 0] + u'/' + MemberName(shape, i))
                .constData(),
            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content.constData(), size_t(content.size())) != content.size() ||
            ::fsync(fd) != 0)
            Fail("cannot write", folder);
        ::close(fd);
    }
}

class Bench {
public:
    Bench(const QString& root, const Shape& shape) : fShape(shape) {
        fArchive = MakeArchive(root, shape);
        ReadAlone(fArchive); // into the page cache, for both sides alike
        fProgram = root + QStringLiteral("/program");
        fOther = root + QStringLiteral("/other");
        fUnzipped = root + QStringLiteral("/unzipped");
        fOneByOne = root + QStringLiteral("/one_by_one");
        const QString home = root + QStringLiteral("/home");
        QDir().mkpath(home + QStringLiteral("/Documents/pelloran5"));
        QFile settings(home + QStringLiteral("/Documents/pelloran5/settings_folder.txt"));
        settings.open(QIODevice::WriteOnly);
        settings.write("[Settings]\r\nfolder=" + fOther.toLocal8Bit() + "\r\n");
        settings.close();
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
        qputenv("PELLORAN_REGISTRY", (root + "/registry.reg").toLocal8Bit());
        qunsetenv("http_proxy");
        // The archive lies in a download folder of its own, so that emptying the program
        // folder leaves it.
        fDownloads = root + QStringLiteral("/downloads");
        QDir().mkpath(fDownloads);
        const QString link = fDownloads + u'/' + QFileInfo(fArchive).fileName();
        QFile::remove(link);
        if (!QFile::link(fArchive, link))
            Fail("cannot link", link);
        QDir().mkpath(fProgram);
        // Every bench has a window of its own; the last one made is the program's.
        SetCommandLine({fProgram + "/Pelloran_version_check"});
        Application->CreateForm(FormPLVersionChecker);
        fForm = FormPLVersionChecker;
        fForm->download_folder = IncludeTrailingPathDelimiter(fDownloads);
        TStringGrid* grid = fForm->StringGrid1;
        grid->SetRowCount(shape.members + 1);
        for (int i = 0; i < shape.members; ++i) {
            grid->SetCells(colFileName, i + 1, MemberName(shape, i));
            grid->SetCells(colArchive, i + 1, QFileInfo(fArchive).fileName());
        }
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    double Install() {
        EmptyFolder(fProgram);
        EmptyFolder(fOther);
        for (int row = 1; row <= fShape.members; ++row)
            fForm->StringGrid1->SetCells(colMark, row, sMarkUpdate);
        fForm->CheckListBox1->Clear();
        fForm->CheckListBox1->SetState(
            fForm->CheckListBox1->AddItem(QFileInfo(fArchive).fileName()), cbChecked);
        fForm->ButtonInstall->SetEnabled(true);
        Run(QStringLiteral("sync"), {});
        const double seconds = Seconds([&] { fForm->ButtonInstall->Click(); });
        for (int row = 1; row <= fShape.members; ++row)
            if (fForm->StringGrid1->Cells(colMark, row) != sMarkNew)
                Fail("not installed", fForm->StringGrid1->Cells(colFileName, row));
        return seconds;
    }
    double UnzipAndSync() {
        EmptyFolder(fUnzipped);
        Run(QStringLiteral("sync"), {});
        return Seconds([&] {
            Run(QStringLiteral("unzip"), {"-o", "-q", fArchive, "-d", fUnzipped});
            Run(QStringLiteral("sync"), {});
        });
    }
    double OneByOne() {
        EmptyFolder(fOneByOne);
        Run(QStringLiteral("sync"), {});
        return Seconds([&] { WriteOneByOne(fOneByOne, fShape); });
    }

private:
    QString fArchive, fProgram, fOther, fUnzipped, fOneByOne, fDownloads;
    Shape fShape;
    TFormPLVersionChecker* fForm = nullptr;
};

void PrintLine(const char* what, const std::vector<double>& times) {
    std::printf("  %-22s median %8.1f ms  best %8.1f ms\n", what, Median(times) * 1e3,
                *std::min_element(times.begin(), times.end()) * 1e3);
}

// 20,000 small members against 2,000, with the same files written and flushed one by one
// beside them: what the file system itself costs for more files in the same folders.
void Scaling(const QString& root, bool twoFolders) {
    const Shape few{"few", 2000, 4096, twoFolders};
    const Shape many{"many", 20000, 4096, twoFolders};
    Bench fewBench(root + QStringLiteral("/few"), few);
    Bench manyBench(root + QStringLiteral("/many"), many);
    constexpr int Rounds = 3;
    std::vector<double> fewTimes, manyTimes, ratios, fewFloor, manyFloor, floorRatios;
    for (int round = 0; round < Rounds; ++round) {
        fewTimes.push_back(fewBench.Install());
        manyTimes.push_back(manyBench.Install());
        ratios.push_back(manyTimes.back() / fewTimes.back());
        fewFloor.push_back(fewBench.OneByOne());
        manyFloor.push_back(manyBench.OneByOne());
        floorRatios.push_back(manyFloor.back() / fewFloor.back());
    }
    std::printf("%d against %d members of 4 KiB, %s, %d rounds\n", many.members, few.members,
                twoFolders ? "half of them to the \"other\" folder" : "all to the program folder",
                Rounds);
    PrintLine("Install, 2,000", fewTimes);
    PrintLine("Install, 20,000", manyTimes);
    PrintLine("write + fsync, 2,000", fewFloor);
    PrintLine("write + fsync, 20,000", manyFloor);
    std::printf("  Install 20,000 / 2,000  median of pairs %.2f (limit 11)\n", Median(ratios));
    std::printf("  write + fsync each 20,000 / 2,000  median of pairs %.2f\n", Median(floorRatios));
}

} // namespace

int main(int argc, char** argv) {
    OffscreenUnlessNamed();
    QApplication qtApplication(argc, argv);
    const QString root = BenchFolder(argc, argv, "/tmp/pelloran_install_bench");
    QDir().mkpath(root);
    YesPresenter yes;
    SetDialogPresenter(&yes);
    Application->Initialize();

    // The machine is shared: each round times the two side by side, and the ratio of each pair
    // is taken before the median, so that a busy moment weighs on both of a pair alike.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (only != u"scaling") {
        const Shape large{"large", 2000, (int64_t{512} << 20) / 2000};
        Bench bench(root, large);
        constexpr int Rounds = 3;
        std::vector<double> install, unzip, oneByOne, ratios;
        for (int round = 0; round < Rounds; ++round) {
            install.push_back(bench.Install());
            unzip.push_back(bench.UnzipAndSync());
            oneByOne.push_back(bench.OneByOne());
            ratios.push_back(install.back() / unzip.back());
        }
        std::printf("%d members, 512 MiB, %d rounds\n", large.members, Rounds);
        PrintLine("Install", install);
        PrintLine("unzip -o -q + sync", unzip);
        PrintLine("write + fsync each", oneByOne);
        std::printf("  Install / (unzip + sync)  median of pairs %.3f (limit 0.80)\n",
                    Median(ratios));
    }
    if (only != u"large") {
        Scaling(root + QStringLiteral("/one_folder"), false);
        Scaling(root + QStringLiteral("/two_folders"), true);
    }
    Application->DestroyComponents();
    FormPLVersionChecker = nullptr;
    SetDialogPresenter(nullptr);
    return 0;
}
