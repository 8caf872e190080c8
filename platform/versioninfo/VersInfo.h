#pragma once
// The version-information component: the fixed version of a program file's version resource.

#include "platform/rtl/Classes.h"

#include <QString>

#include <cstdint>

// A version of four 16-bit parts, most significant first; or none.
class TVersionNumber {
public:
    TVersionNumber() = default;
    TVersionNumber(uint32_t mostSignificant, uint32_t leastSignificant);

    bool Valid() const { return fValid; }
    uint16_t Major() const { return uint16_t(fMS >> 16); }
    uint16_t Minor() const { return uint16_t(fMS & 0xFFFF); }
    uint16_t Release() const { return uint16_t(fLS >> 16); }
    uint16_t Build() const { return uint16_t(fLS & 0xFFFF); }
    // "5.0.0.334"; the empty text for no version.
    QString GetVersionNumberString() const;

private:
    bool fValid = false;
    uint32_t fMS = 0;
    uint32_t fLS = 0;
};

class TdfsVersionInfoResource : public TObject {
public:
    TdfsVersionInfoResource() = default;

    const QString& Filename() const { return fFilename; }
    // Reads the file's version resource. A missing file, one that is no PE file, has no
    // version resource or is damaged has no version.
    void SetFilename(const QString& fileName);

    const TVersionNumber& FileVersion() const { return fFileVersion; }

private:
    QString fFilename;
    TVersionNumber fFileVersion;
};
