/*
 * Builds small PE files by running the MinGW tools in the folder the caller names. A builder
 * writes a resource script and compiles it with windres, or assembles an empty source, and the
 * linker turns the resulting object into the image. The intermediate files stay beside the output
 * under names derived from it. Each step runs to its end before the next one starts, and a failed
 * step throws.
 */
#include "PeFixtures.h"

#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace {

// The prefix picks the toolchain by target, so object and link must use the same width: Pe32 with
// "ld" gives i686-w64-mingw32-ld.
QString Tool(PeWidth width, const char* name) {
    return QString::fromLatin1(width == PeWidth::Pe32 ? "i686-w64-mingw32-"
                                                      : "x86_64-w64-mingw32-") +
           QLatin1String(name);
}

void Run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.write(input);
    // Closing the channel gives the tool end of file on standard input; the assembler reads its
    // source there and would otherwise wait until the timeout.
    process.closeWriteChannel();
    // waitForFinished is also false when the program could not be started, so a missing tool ends
    // up here as well.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error((program + u' ' + arguments.join(u' ')).toStdString() +
                                 " failed: " + process.readAll().toStdString());
}

void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// windres without a C preprocessor: the scripts here use no preprocessor lines.
QString CompileResources(const QString& folder, const QString& name, const QByteArray& script,
                         PeWidth width) {
    const QString rc = folder + u'/' + name + QStringLiteral(".rc");
    const QString object = folder + u'/' + name + QStringLiteral(".res.o");
    WriteText(rc, script);
    Run(Tool(width, "windres"), {"--preprocessor=cat", rc, "-o", object});
    return object;
}

QString Link(const QString& folder, const QString& name, const QString& object, PeKind kind,
             PeWidth width) {
    const QString output = folder + u'/' + name;
    // Entry point 0 spares the linker from looking for a start symbol, which these objects without
    // code lack.
    QStringList arguments{"-e", "0", "-o", output, object};
    if (kind == PeKind::Dll)
        arguments.prepend("--dll");
    Run(Tool(width, "ld"), arguments);
    return output;
}

} // namespace

QString BuildVersionedPe(const QString& folder, const QString& name, const QString& fileVersion,
                         PeKind kind, PeWidth width) {
    const QByteArray dotted = fileVersion.toLatin1().replace(',', '.');
    const QByteArray script = "1 VERSIONINFO\n"
                              "FILEVERSION " +
                              fileVersion.toLatin1() +
                              "\n"
                              "PRODUCTVERSION 9,8,7,6\n"
                              "FILEFLAGSMASK 0x3f\n"
                              "FILEOS 0x40004\n"
                              "FILETYPE " +
                              QByteArray(kind == PeKind::Dll ? "0x2" : "0x1") +
                              "\n"
                              "BEGIN\n"
                              "  BLOCK \"StringFileInfo\"\n"
                              "  BEGIN\n"
                              "    BLOCK \"040904b0\"\n"
                              "    BEGIN\n"
                              "      VALUE \"FileVersion\", \"" +
                              dotted +
                              "\\0\"\n"
                              "      VALUE \"ProductName\", \"Pelloran Tools\\0\"\n"
                              "    END\n"
                              "  END\n"
                              "  BLOCK \"VarFileInfo\"\n"
                              "  BEGIN\n"
                              "    VALUE \"Translation\", 0x409, 1200\n"
                              "  END\n"
                              "END\n";
    return Link(folder, name, CompileResources(folder, name, script, width), kind, width);
}

QString BuildPeWithoutVersion(const QString& folder, const QString& name, PeWidth width) {
    const QByteArray script = "1 RCDATA\nBEGIN\n  \"no version here\"\nEND\n";
    return Link(folder, name, CompileResources(folder, name, script, width), PeKind::Dll, width);
}

QString BuildPeWithoutResources(const QString& folder, const QString& name, PeWidth width) {
    const QString object = folder + u'/' + name + QStringLiteral(".o");
    // A single newline as source yields an object without a resource section, so the link has
    // nothing to make a resource directory from.
    Run(Tool(width, "as"), {"-o", object}, "\n");
    return Link(folder, name, object, PeKind::Dll, width);
}
