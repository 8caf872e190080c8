#pragma once
// A bounds-checked reader of Windows PE files (PE32 and PE32+), enough to find the fixed part
// of a file's version resource. Every offset and size taken from the file is checked against
// the file before anything is read; only the parts needed are read.

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// The bytes of a file or of memory, read at an offset.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly `count` bytes at `offset`; false when they are not all there.
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
};

class TFileStream;

class TFileByteSource : public TByteSource {
public:
    // Opens a regular file for reading, as large as it is now; IsOpen tells whether that worked.
    explicit TFileByteSource(const QString& fileName);
    ~TFileByteSource() override;
    bool IsOpen() const { return fStream != nullptr; }
    uint64_t Size() const override { return fSize; }
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;

private:
    std::unique_ptr<TFileStream> fStream;
    uint64_t fSize = 0;
};

class TMemoryByteSource : public TByteSource {
public:
    explicit TMemoryByteSource(QByteArrayView bytes) : fBytes(bytes) {}
    uint64_t Size() const override { return uint64_t(fBytes.size()); }
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;

private:
    QByteArrayView fBytes;
};

// The file version of VS_FIXEDFILEINFO, as its two 32-bit halves.
struct TFixedFileInfo {
    uint32_t fileVersionMS = 0;
    uint32_t fileVersionLS = 0;
};

// The fixed version information of the first version resource (RT_VERSION, its first name and
// first language); nothing for a file that is no PE file, has no version resource, or is damaged.
std::optional<TFixedFileInfo> ReadFixedFileInfo(TByteSource& source);
