// minisign signature and public key files: the parsers must reject anything malformed without
// reading past what they were given, and a parsed signature must go through the checks.
#include "platform/codesign/CodeSign.h"

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return sodium_init() < 0 ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<TMinisignSignature> sig = ParseMinisignSignature(text)) {
        const std::optional<TMinisignPublicKey> key = ParseMinisignPublicKey(BuiltInTrustedKey());
        if (!key)
            std::abort();
        QByteArray signedText(reinterpret_cast<const char*>(sig->signature.data()), 64);
        signedText.append(sig->trustedComment);
        (void)crypto_sign_verify_detached(sig->globalSignature.data(),
                                          reinterpret_cast<const uint8_t*>(signedText.data()),
                                          size_t(signedText.size()), key->key.data());
    }
    (void)ParseMinisignPublicKey(text);
    return 0;
}
