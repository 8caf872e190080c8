#include "app/update_decision.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "shared/PL5_installable_files_types.h"

#include <cmath>
#include <memory>

namespace {

const QString OccasionalLibrary = QStringLiteral("PL5Occasional.dll");
const QString DeveloperMarkerName = QStringLiteral("Brenna_tolk_PC.txt");
const QString DefaultDeveloperText = QStringLiteral("Brenna Tolk Workshop");

QString DeveloperText() {
    const QString text = qEnvironmentVariable("PELLORAN_DEVELOPER_TEXT");
    return text.isEmpty() ? DefaultDeveloperText : text;
}

// The page's checksum is the byte sum in hexadecimal; a text that does not read differs.
bool ChecksumDiffers(const QString& checksum, int64_t installed_sum) {
    int64_t page_sum = 0;
    return !TryStrToInt64(QStringLiteral("$") + checksum, page_sum) || page_sum != installed_sum;
}

QString CheckLogLine(const QString& path, const QString& current, const QString& yours,
                     const QString& uncompressed_size, const QString& checksum,
                     int64_t installed_sum, bool checksum_differs) {
    if (checksum_differs && installed_sum == 0)
        return path + QStringLiteral(" not found");
    const QString row =
        path + u' ' + current + u' ' + yours + u' ' + uncompressed_size + u' ' + checksum;
    const QString sum = IntToHex(installed_sum, 12);
    if (checksum_differs)
        return QStringLiteral("***** ") + row + QStringLiteral(" --DIFFERENT CHECKSUMS-- ") + sum;
    return QStringLiteral("  OK ") + row + QStringLiteral(" = ") + sum;
}

// The weight is kept in single precision and rounded to a whole number for each part; from the
// sixth part on it rounds to 0.
uint32_t RoundedWeight(float weight) {
    return uint32_t(std::nearbyint(weight));
}

std::unique_ptr<TFileStream> OpenForAppending(const QString& file_name) {
    if (!FileExists(file_name))
        return std::make_unique<TFileStream>(file_name, fmCreate);
    auto stream = std::make_unique<TFileStream>(file_name, fmOpenWrite | fmShareDenyWrite);
    stream->Seek(0, TSeekOrigin::soEnd);
    return stream;
}

} // namespace

int32_t VersionToNumber(const QString& version) {
    if (version.isEmpty())
        return 0;
    uint32_t total = 0; // wraps modulo 2^32, read as signed at the end
    float weight = 100000000.0f;
    QString rest = version;
    for (;;) {
        const qsizetype stop = rest.indexOf(u'.');
        int32_t part = 0;
        if (stop >= 0) {
            part = StrToInt(rest.left(stop));
            rest = rest.mid(stop + 1);
        } else if (!TryStrToInt(Trim(rest), part)) {
            part = 0;
        }
        total += uint32_t(part) * RoundedWeight(weight);
        weight = weight / 100.0f;
        if (stop < 0)
            return int32_t(total);
    }
}

bool IsDeveloperPC() {
    const QString marker =
        IncludeTrailingPathDelimiter(ExtractFilePath(Application->ExeName())) + DeveloperMarkerName;
    if (!FileExists(marker))
        return false;
    const auto lines = std::make_unique<TStringList>();
    lines->LoadFromFile(marker);
    return lines->Count() > 0 && lines->Strings(0) == DeveloperText();
}

bool JudgesInstalledCopy(const TUpdateDecisionContext& context, const QString& path) {
    return !SameText(ExtractFileName(path), OccasionalLibrary) && !context.developer_pc &&
           context.plain_name;
}

bool NeedsUpdate(const TUpdateDecisionContext& context, const QString& path, const QString& current,
                 const QString& yours, const QString& uncompressed_size, const QString& checksum) {
    if (SameText(ExtractFileName(path), OccasionalLibrary) || context.developer_pc)
        return false;

    // A name that is no plain file name could reach outside the folders ("../../etc/passwd"):
    // its copy is judged as a missing one, without a look at the disk.
    const bool installed = context.plain_name;
    const int64_t installed_sum = !installed         ? 0
                                  : context.byte_sum ? context.byte_sum(path)
                                                     : FileByteSum(path);
    const bool checksum_differs = ChecksumDiffers(checksum, installed_sum);
    // Without "/log" the line would be dropped: it is not even built.
    if (context.logging)
        CheckLog(context, CheckLogLine(path, current, yours, uncompressed_size, checksum,
                                       installed_sum, checksum_differs));

    if (!installed || !FileExists(path))
        return true;
    // The page's version first: when both texts are bad, its error is the one that leaves.
    const int32_t current_number = VersionToNumber(current);
    if (current_number != VersionToNumber(yours))
        return true;
    const int64_t installed_size = FileSizeOf(path);
    if (installed_size != StrToInt(uncompressed_size))
        return true;
    return checksum_differs;
}

void CheckLog(const TUpdateDecisionContext& context, const QString& line) {
    if (!context.logging)
        return;
    try {
        const std::unique_ptr<TFileStream> log = OpenForAppending(context.check_log);
        const QByteArray bytes = AnsiEncode(line + QStringLiteral("\r\n"));
        log->WriteBuffer(bytes.constData(), bytes.size());
    } catch (...) {
        // The check log is a help for support, never a reason to stop a check: a line that
        // cannot be written is dropped.
    }
}
