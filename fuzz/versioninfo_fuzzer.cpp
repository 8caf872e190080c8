// PE files: the version reader must check every offset and size it takes from the file, and
// end on a resource directory that points back at itself.
#include "platform/versioninfo/PeFile.h"
#include "platform/versioninfo/VersInfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryByteSource source(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (const std::optional<TFixedFileInfo> info = ReadFixedFileInfo(source))
        (void)TVersionNumber(info->fileVersionMS, info->fileVersionLS).GetVersionNumberString();
    return 0;
}
