// Registry export files: the parser must skip whatever it cannot read, and every read of the
// values it kept must answer or raise the reader's error, never crash.
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {
QString gFileName;
}

// libFuzzer calls this once before the first input. The process id in the name keeps fuzzers
// running side by side from overwriting each other's file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFileName = QDir::tempPath() + QStringLiteral("/registry_fuzzer_%1.reg").arg(getpid());
    qputenv("PELLORAN_REGISTRY", gFileName.toLocal8Bit());
    return 0;
}

// The same bytes take two ways, parsed directly into a store and read through TRegistry from the
// file, and both must agree on the key, the value names and the data sizes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TRegistryStore store = TRegistryStore::FromExportText(bytes);
    const QHash<QString, TRegValue> values = store.Values(QStringLiteral("HKEY_CURRENT_USER\\K"));

    QFile file(gFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
    // The file must be closed, and so flushed, before anything reads it; earlier reads are then
    // forgotten so that this input is the one answered from.
    file.close();
    ForgetRegistryReads();

    TRegistry reg(KEY_READ);
    if (reg.OpenKey(QStringLiteral("\\K"), false) != store.KeyExists("HKEY_CURRENT_USER\\K"))
        std::abort();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString& name = it.key();
        if (!reg.ValueExists(name) || reg.GetDataSize(name) != it.value().data.size())
            std::abort();
        (void)reg.GetDataType(name);
        char buffer[16];
        // Each read has its own try block, so one that raises does not skip the next. Any other
        // exception type escapes and counts as a crash.
        try {
            (void)reg.ReadString(name);
        } catch (const ERegistryException&) {
        }
        try {
            (void)reg.ReadInteger(name);
        } catch (const ERegistryException&) {
        }
        try {
            (void)reg.ReadBinaryData(name, buffer, sizeof buffer);
        } catch (const ERegistryException&) {
        }
    }
    (void)reg.OpenKey(QStringLiteral("Sub\\..\\Deeper"), false);
    return 0;
}
