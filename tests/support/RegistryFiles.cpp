/*
 * Points the registry code at a temporary export file through an environment variable, and encodes
 * texts in two file forms.
 */
#include "tests/support/RegistryFiles.h"

#include "platform/registry/Registry.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TestFiles.h"

#include <QStringEncoder>

QByteArray Encoded(const QString& text, Encoding encoding) {
    if (encoding == Encoding::EightBit)
        return AnsiEncode(text);
    // This encoder writes no byte-order mark by default, so it is put in front by hand: "A"
    // becomes FF FE 41 00.
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text));
}

void RegistryFileTest::SetUp() {
    ASSERT_TRUE(fDir.isValid());
    qputenv("PELLORAN_REGISTRY", fPath.toLocal8Bit());
    qunsetenv("http_proxy");
}

void RegistryFileTest::TearDown() {
    qunsetenv("PELLORAN_REGISTRY");
}

void RegistryFileTest::WriteRegistryFile(const QByteArray& bytes) {
    WriteTestFile(fPath, bytes);
    ForgetRegistryReads(); // the file changed within the run
}
