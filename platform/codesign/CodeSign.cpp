#include "platform/codesign/CodeSign.h"

#include "platform/rtl/Classes.h"

#include <QList>

#include <sodium.h>

#include <cstring>
#include <memory>

namespace {

// The maker's signing key (key id 2EB073DD02CF91D9). Only its public half exists here.
const char* const kMakerPublicKey = "RWTZkc8C3XOwLvn7/jjTdx9ijomwgf5UxfJC4m2i1b8GDiu6XNvpT+t8";

// Signature and key files are a few lines; anything larger is no such file.
constexpr int64_t kMaxSmallFile = 64 * 1024;
constexpr qsizetype kHashChunk = 64 * 1024;
// A legacy signature covers the file itself, which must then be read whole.
constexpr int64_t kMaxLegacyFile = int64_t(1) << 30;

// Only regular files open, and each is read no further than the size it had when it was opened:
// a pipe or a device at the path would block or never end, and a kernel file reports size 0.
std::unique_ptr<TFileStream> OpenRegularFile(const QString& fileName) {
    try {
        return std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
    } catch (const Exception&) {
        return nullptr;
    }
}

// The whole file when it holds at most `maxSize` bytes.
std::optional<QByteArray> ReadWholeFile(const QString& fileName, int64_t maxSize) {
    const std::unique_ptr<TFileStream> file = OpenRegularFile(fileName);
    if (!file || file->Size() > maxSize)
        return std::nullopt;
    try {
        QByteArray bytes(qsizetype(file->Size()), Qt::Uninitialized);
        if (file->Read(bytes.data(), bytes.size()) != bytes.size())
            return std::nullopt;
        return bytes;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> ReadSmallFile(const QString& fileName) {
    return ReadWholeFile(fileName, kMaxSmallFile);
}

// The file's lines without their CR LF or LF endings.
QList<QByteArray> Lines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Strict base64 of exactly `size` bytes; blanks around the text are allowed.
template <size_t N> bool DecodeBase64(const QByteArray& text, std::array<uint8_t, N>& out) {
    const QByteArray trimmed = text.trimmed();
    size_t length = 0;
    const char* end = nullptr;
    std::array<uint8_t, N + 3> buffer{}; // room to notice a longer text
    if (sodium_base642bin(buffer.data(), buffer.size(), trimmed.constData(), size_t(trimmed.size()),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    if (length != N || end != trimmed.constData() + trimmed.size())
        return false;
    std::memcpy(out.data(), buffer.data(), N);
    return true;
}

std::optional<std::array<uint8_t, crypto_generichash_BYTES_MAX>> FileHash(const QString& name) {
    const std::unique_ptr<TFileStream> file = OpenRegularFile(name);
    if (!file)
        return std::nullopt;
    crypto_generichash_state state;
    std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
    if (crypto_generichash_init(&state, nullptr, 0, hash.size()) != 0)
        return std::nullopt;
    QByteArray chunk(kHashChunk, Qt::Uninitialized);
    try {
        for (;;) {
            const int64_t n = file->Read(chunk.data(), chunk.size());
            if (n == 0)
                break;
            crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(chunk.constData()),
                                      size_t(n));
        }
    } catch (const Exception&) {
        return std::nullopt;
    }
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

bool FileSignatureValid(const QString& fileName, const TMinisignSignature& sig,
                        const TMinisignPublicKey& key) {
    if (sig.prehashed) {
        const auto hash = FileHash(fileName);
        return hash && crypto_sign_verify_detached(sig.signature.data(), hash->data(), hash->size(),
                                                   key.key.data()) == 0;
    }
    const std::optional<QByteArray> contents = ReadWholeFile(fileName, kMaxLegacyFile);
    return contents && crypto_sign_verify_detached(
                           sig.signature.data(), reinterpret_cast<const uint8_t*>(contents->data()),
                           size_t(contents->size()), key.key.data()) == 0;
}

bool GlobalSignatureValid(const TMinisignSignature& sig, const TMinisignPublicKey& key) {
    QByteArray signedText(reinterpret_cast<const char*>(sig.signature.data()),
                          qsizetype(sig.signature.size()));
    signedText.append(sig.trustedComment);
    return crypto_sign_verify_detached(sig.globalSignature.data(),
                                       reinterpret_cast<const uint8_t*>(signedText.constData()),
                                       size_t(signedText.size()), key.key.data()) == 0;
}

} // namespace

std::optional<TMinisignPublicKey> ParseMinisignPublicKey(const QByteArray& text) {
    QList<QByteArray> lines = Lines(text);
    if (!lines.isEmpty() && lines.first().startsWith("untrusted comment:"))
        lines.removeFirst();
    if (lines.size() != 1)
        return std::nullopt;
    std::array<uint8_t, 2 + 8 + 32> raw{};
    if (!DecodeBase64(lines.first(), raw) || raw[0] != 'E' || raw[1] != 'd')
        return std::nullopt;
    TMinisignPublicKey key;
    std::memcpy(key.keyId.data(), raw.data() + 2, key.keyId.size());
    std::memcpy(key.key.data(), raw.data() + 10, key.key.size());
    return key;
}

std::optional<TMinisignSignature> ParseMinisignSignature(const QByteArray& text) {
    const QList<QByteArray> lines = Lines(text);
    if (lines.size() != 4 || !lines[0].startsWith("untrusted comment:") ||
        !lines[2].startsWith("trusted comment: "))
        return std::nullopt;
    std::array<uint8_t, 2 + 8 + 64> raw{};
    if (!DecodeBase64(lines[1], raw) || raw[0] != 'E' || (raw[1] != 'd' && raw[1] != 'D'))
        return std::nullopt;
    TMinisignSignature sig;
    sig.prehashed = raw[1] == 'D';
    std::memcpy(sig.keyId.data(), raw.data() + 2, sig.keyId.size());
    std::memcpy(sig.signature.data(), raw.data() + 10, sig.signature.size());
    sig.trustedComment = lines[2].mid(int(std::strlen("trusted comment: ")));
    if (!DecodeBase64(lines[3], sig.globalSignature))
        return std::nullopt;
    return sig;
}

QByteArray BuiltInTrustedKey() {
    return QByteArray(kMakerPublicKey);
}

std::optional<TMinisignPublicKey> TrustedPublicKey() {
    const QString keyFile = qEnvironmentVariable("PELLORAN_TRUSTED_KEY");
    if (keyFile.isEmpty())
        return ParseMinisignPublicKey(BuiltInTrustedKey());
    const std::optional<QByteArray> text = ReadSmallFile(keyFile);
    return text ? ParseMinisignPublicKey(*text) : std::nullopt;
}

bool VerifyCodeSignature(const QString& fileName) {
    if (sodium_init() < 0)
        return false;
    const std::optional<TMinisignPublicKey> key = TrustedPublicKey();
    const std::optional<QByteArray> sigText = ReadSmallFile(fileName + QStringLiteral(".minisig"));
    if (!key || !sigText)
        return false;
    const std::optional<TMinisignSignature> sig = ParseMinisignSignature(*sigText);
    if (!sig || sig->keyId != key->keyId)
        return false;
    // The trusted comment is checked first: it is cheap, and a file is read only for a
    // signature that is otherwise sound.
    return GlobalSignatureValid(*sig, *key) && FileSignatureValid(fileName, *sig, *key);
}
