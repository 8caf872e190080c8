#pragma once
// Keys and signatures made by the real minisign tool, for tests of code-signature checks.

#include <QString>

struct MinisignKeyPair {
    QString publicKeyFile;
    QString secretKeyFile;
};

// Generates a key pair without a password into `folder` (files NAME.pub and NAME.key).
// Raises std::runtime_error when minisign fails.
MinisignKeyPair MakeMinisignKeyPair(const QString& folder, const QString& name);

// Signs `fileName` into fileName + ".minisig": pre-hashed by default, or in the legacy format.
// Raises std::runtime_error when minisign fails.
void MinisignSign(const QString& fileName, const MinisignKeyPair& keys, bool legacy = false,
                  const QString& trustedComment = QStringLiteral("trusted by the tests"));
