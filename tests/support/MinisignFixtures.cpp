/*
 * Runs the minisign command-line tool as a child process to create keys and signatures, and turns
 * a failed run into an exception carrying the tool's output.
 */
#include "MinisignFixtures.h"

#include <QProcess>

#include <stdexcept>

namespace {

void RunMinisign(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // With the null device as input, a prompt meets end of file at once and cannot hold up the
    // test.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("minisign"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error("minisign " + arguments.join(u' ').toStdString() +
                                 " failed: " + process.readAll().toStdString());
}

} // namespace

MinisignKeyPair MakeMinisignKeyPair(const QString& folder, const QString& name) {
    MinisignKeyPair keys{folder + u'/' + name + QStringLiteral(".pub"),
                         folder + u'/' + name + QStringLiteral(".key")};
    // -W makes a key without a password, so signing needs no prompt, and -f overwrites earlier key
    // files.
    RunMinisign({"-G", "-W", "-f", "-p", keys.publicKeyFile, "-s", keys.secretKeyFile});
    return keys;
}

void MinisignSign(const QString& fileName, const MinisignKeyPair& keys, bool legacy,
                  const QString& trustedComment) {
    QStringList arguments{"-S", "-s", keys.secretKeyFile, "-m", fileName, "-t", trustedComment};
    if (legacy)
        arguments << "-l";
    RunMinisign(arguments);
}
