/*
 * Finds the file version by a chain of lookups, each giving the address for the next: DOS header,
 * PE headers, section table, resource directory, data entry, version block. ReadHeaders has to run
 * first, because it fills the resource address and the section list with which ReadRva turns image
 * addresses into file offsets. Reads go through a TByteSource, whose two implementations check the
 * range against their size before touching data. A failed check at any step ends the lookup with
 * an empty result.
 */
#include "platform/versioninfo/PeFile.h"

#include "platform/rtl/Classes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

// ---- byte sources ------------------------------------------------------------

namespace {

// Subtracts instead of adding offset and count, since that sum could wrap around for huge values.
// With size 12, offset 10 and count 5 the last test is 5 <= 2 and fails; a count of 0 at offset 12
// passes.
bool InBounds(uint64_t offset, uint64_t count, uint64_t size) {
    return offset <= size && count <= size - offset;
}

} // namespace

TFileByteSource::TFileByteSource(const QString& fileName) {
    try {
        fStream = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyNone);
        // The size is taken once, and ReadAt checks against this value. If the file shrinks later,
        // the short read there counts as a failure.
        fSize = uint64_t(std::max<int64_t>(fStream->Size(), 0));
    } catch (const Exception&) {
        fStream.reset(); // a missing or special file, or one that cannot be opened: no bytes
    }
}

// Defined here, where TFileStream is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
TFileByteSource::~TFileByteSource() = default;

bool TFileByteSource::ReadAt(uint64_t offset, void* buffer, size_t count) {
    if (!IsOpen() || !InBounds(offset, count, fSize))
        return false;
    try {
        return fStream->ReadAt(int64_t(offset), buffer, int64_t(count)) == int64_t(count);
    } catch (const Exception&) {
        return false;
    }
}

bool TMemoryByteSource::ReadAt(uint64_t offset, void* buffer, size_t count) {
    if (!InBounds(offset, count, Size()))
        return false;
    // An empty vector may hand in a null buffer, which memcpy must not be given even for zero
    // bytes.
    if (count != 0)
        std::memcpy(buffer, fBytes.data() + offset, count);
    return true;
}

// ---- the PE reader -----------------------------------------------------------

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr uint32_t kHighBit = 0x80000000u;
// Type, name and language: a data entry stands at most this deep below the root directory.
constexpr int kMaxResourceDepth = 3;

uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    // The high half is widened before the shift; as a promoted int, a value of 0x8000 or more
    // would be shifted into the sign bit.
    return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16);
}

struct Section {
    uint32_t virtualAddress;
    uint64_t extent; // bytes of the section that stand in the file
    uint32_t rawOffset;
};

// One 8-byte entry of a resource directory. The top bit of each field is a flag: in the first it
// marks a name, in the second a further directory rather than a data entry. A target of 0x80000030
// is thus a directory 0x30 bytes from the start of the resource data.
struct DirectoryEntry {
    uint32_t nameOrId;
    uint32_t target;
    bool named() const { return nameOrId & kHighBit; }
    bool isDirectory() const { return target & kHighBit; }
    uint32_t offset() const { return target & ~kHighBit; }
};

class PeReader {
public:
    explicit PeReader(TByteSource& source) : fSource(source) {}

    std::optional<TFixedFileInfo> FixedFileInfo() {
        if (!ReadHeaders() || fResourceRva == 0)
            return std::nullopt;
        const std::optional<uint32_t> dataEntry = VersionDataEntry();
        if (!dataEntry)
            return std::nullopt;
        std::array<uint8_t, 16> entry{};
        if (!ReadRva(fResourceRva + uint64_t(*dataEntry), entry.data(), entry.size()))
            return std::nullopt;
        // The first field is an address in the image, unlike the directory offsets, so
        // fResourceRva is not added to it.
        return ParseVersionInfo(U32(entry.data()), U32(entry.data() + 4));
    }

private:
    bool ReadHeaders() {
        std::array<uint8_t, 64> dos{};
        if (!fSource.ReadAt(0, dos.data(), dos.size()) || dos[0] != 'M' || dos[1] != 'Z')
            return false;
        const uint64_t ntOffset = U32(dos.data() + 0x3C);
        std::array<uint8_t, 24> nt{};
        if (!fSource.ReadAt(ntOffset, nt.data(), nt.size()) ||
            std::memcmp(nt.data(), "PE\0\0", 4) != 0)
            return false;
        const uint16_t sectionCount = U16(nt.data() + 6);
        const uint16_t optionalSize = U16(nt.data() + 20);
        std::vector<uint8_t> optional(optionalSize);
        if (!fSource.ReadAt(ntOffset + nt.size(), optional.data(), optional.size()) ||
            optional.size() < 2)
            return false;
        size_t directoriesAt = 0;
        size_t countAt = 0;
        switch (U16(optional.data())) {
        case kPe32Magic:
            countAt = 92;
            directoriesAt = 96;
            break;
        case kPe32PlusMagic:
            countAt = 108;
            directoriesAt = 112;
            break;
        default:
            return false;
        }
        if (optional.size() < directoriesAt)
            return false;
        // A directory slot takes 8 bytes, so the resource slot starts at 96 + 16 = 112 in PE32 and
        // at 112 + 16 = 128 in PE32+. If the header lists too few slots or ends too early,
        // fResourceRva stays 0, which FixedFileInfo takes as no resources.
        const size_t resourceAt = directoriesAt + kResourceDirectoryIndex * 8;
        if (U32(optional.data() + countAt) > kResourceDirectoryIndex &&
            optional.size() >= resourceAt + 8)
            fResourceRva = U32(optional.data() + resourceAt);
        return ReadSections(ntOffset + nt.size() + optionalSize, sectionCount);
    }

    bool ReadSections(uint64_t offset, uint16_t count) {
        std::vector<uint8_t> table(size_t(count) * 40);
        if (!fSource.ReadAt(offset, table.data(), table.size()))
            return false;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* s = table.data() + i * 40;
            // A virtual size of 0x1234 with 0x1400 raw bytes gives an extent of 0x1234; a virtual
            // size of zero, or one above the raw size, gives the raw size.
            const uint32_t virtualSize = U32(s + 8);
            const uint32_t rawSize = U32(s + 16);
            // Raw data past the virtual size is file alignment padding, not the section's.
            const uint32_t extent =
                virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
            fSections.push_back(Section{U32(s + 12), extent, U32(s + 20)});
        }
        return true;
    }

    // Reads bytes at an address of the loaded image: they must lie within one section's data.
    bool ReadRva(uint64_t rva, void* buffer, size_t count) {
        for (const Section& section : fSections) {
            if (rva < section.virtualAddress)
                continue;
            const uint64_t within = rva - section.virtualAddress;
            // A section that holds only part of the range is passed over, so a read never joins
            // the data of two sections.
            if (InBounds(within, count, section.extent))
                return fSource.ReadAt(uint64_t(section.rawOffset) + within, buffer, count);
        }
        return false;
    }

    std::optional<std::vector<DirectoryEntry>> Directory(uint32_t offset) {
        std::array<uint8_t, 16> header{};
        const uint64_t at = fResourceRva + uint64_t(offset);
        if (!ReadRva(at, header.data(), header.size()))
            return std::nullopt;
        // Named entries and those with numeric ids follow each other in one array, so the two
        // counts are added. Both are 16-bit, which keeps the array below 1 MiB.
        const size_t count = size_t(U16(header.data() + 12)) + U16(header.data() + 14);
        std::vector<uint8_t> raw(count * 8);
        if (!ReadRva(at + header.size(), raw.data(), raw.size()))
            return std::nullopt;
        std::vector<DirectoryEntry> entries(count);
        for (size_t i = 0; i < count; ++i)
            entries[i] = DirectoryEntry{U32(raw.data() + i * 8), U32(raw.data() + i * 8 + 4)};
        return entries;
    }

    // The offset of the data entry of the first version resource: type RT_VERSION, then the
    // first entry of every level below it. The depth is bounded, so a directory that points
    // back at itself ends the walk.
    std::optional<uint32_t> VersionDataEntry() {
        const std::optional<std::vector<DirectoryEntry>> types = Directory(0);
        if (!types)
            return std::nullopt;
        std::optional<DirectoryEntry> entry;
        for (const DirectoryEntry& type : *types)
            if (!type.named() && type.nameOrId == kRtVersion) {
                entry = type;
                break;
            }
        for (int depth = 1; entry && entry->isDirectory(); ++depth) {
            // Depth 1 reads the names below the type, depth 2 the languages below the first name.
            // An entry that is still a directory at depth 3 is refused.
            if (depth >= kMaxResourceDepth)
                return std::nullopt;
            const std::optional<std::vector<DirectoryEntry>> below = Directory(entry->offset());
            if (!below || below->empty())
                return std::nullopt;
            entry = below->front();
        }
        if (!entry)
            return std::nullopt;
        return entry->offset();
    }

    // VS_VERSIONINFO: length, value length and type (16 bits each), the UTF-16 key
    // "VS_VERSION_INFO" with its zero, padding to 32 bits, then VS_FIXEDFILEINFO.
    std::optional<TFixedFileInfo> ParseVersionInfo(uint32_t rva, uint32_t size) {
        constexpr size_t kKeyChars = 16; // "VS_VERSION_INFO" and its zero
        // Header and key take 6 + 32 = 38 bytes; rounded up to a multiple of 4, that puts the
        // value at 40. With its 52 bytes, 92 are needed.
        constexpr size_t kValueAt = (6 + kKeyChars * 2 + 3) & ~size_t(3);
        constexpr size_t kFixedSize = 52;
        constexpr size_t kNeeded = kValueAt + kFixedSize;
        std::array<uint8_t, kNeeded> bytes{};
        if (size < kNeeded || !ReadRva(rva, bytes.data(), bytes.size()))
            return std::nullopt;
        const uint16_t length = U16(bytes.data());
        const uint16_t valueLength = U16(bytes.data() + 2);
        if (length < kNeeded || valueLength < kFixedSize)
            return std::nullopt;
        static const char16_t kKey[kKeyChars] = u"VS_VERSION_INFO";
        for (size_t i = 0; i < kKeyChars; ++i)
            if (U16(bytes.data() + 6 + i * 2) != kKey[i])
                return std::nullopt;
        const uint8_t* fixed = bytes.data() + kValueAt;
        if (U32(fixed) != kFixedFileInfoSignature)
            return std::nullopt;
        return TFixedFileInfo{U32(fixed + 8), U32(fixed + 12)};
    }

    TByteSource& fSource;
    uint64_t fResourceRva = 0;
    std::vector<Section> fSections;
};

} // namespace

std::optional<TFixedFileInfo> ReadFixedFileInfo(TByteSource& source) {
    return PeReader(source).FixedFileInfo();
}
