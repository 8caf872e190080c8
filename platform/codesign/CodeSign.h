#pragma once
// Verification of a program's code signature: a detached minisign signature beside the file
// ("pelloran.exe.minisig"), checked against the trusted public key. The key is the minisign
// public key file named by PELLORAN_TRUSTED_KEY, or the maker's key built in.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// True only when fileName + ".minisig" is a well-formed signature by the trusted key over the
// file's present contents, and its trusted comment is signed too. Anything missing, malformed
// or mismatched answers false.
bool VerifyCodeSignature(const QString& fileName);

// ---- the minisign file formats ---------------------------------------------------------------

using TMinisignKeyId = std::array<uint8_t, 8>;

struct TMinisignPublicKey {
    TMinisignKeyId keyId{};
    std::array<uint8_t, 32> key{};
};

struct TMinisignSignature {
    bool prehashed = false; // "ED": the signature is over the file's BLAKE2b-512 hash
    TMinisignKeyId keyId{};
    std::array<uint8_t, 64> signature{};
    QByteArray trustedComment; // the text after "trusted comment: "
    std::array<uint8_t, 64> globalSignature{};
};

// A public key file: an optional "untrusted comment:" line, then base64 of "Ed", the key id
// and the 32-byte key. A bare base64 line is accepted too.
std::optional<TMinisignPublicKey> ParseMinisignPublicKey(const QByteArray& text);
// A signature file: the untrusted comment line, base64 of the algorithm ("Ed" or "ED"), key id
// and signature, the "trusted comment: " line, base64 of the global signature.
std::optional<TMinisignSignature> ParseMinisignSignature(const QByteArray& text);

// The maker's public key, as its key file's second line.
QByteArray BuiltInTrustedKey();
// The key from PELLORAN_TRUSTED_KEY, or the built-in key when the setting is unset; nothing
// when the named file cannot be read or holds no key.
std::optional<TMinisignPublicKey> TrustedPublicKey();
