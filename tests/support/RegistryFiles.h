#pragma once
// Tests whose user registry is an export file in a temporary folder, with no http_proxy to fall
// back on.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

enum class Encoding { Utf16WithBom, EightBit };

// The text as an export file holds it: UTF-16 LE after its byte-order mark, or 8-bit text in
// the system's code page.
QByteArray Encoded(const QString& text, Encoding encoding);

class RegistryFileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void WriteRegistryFile(const QByteArray& bytes);

    QTemporaryDir fDir;
    QString fPath = fDir.filePath("registry.reg");
};
