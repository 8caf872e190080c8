#include "app/pelloran_version_checkerU_new.h"

#include "app/update_decision.h"
#include "platform/rtl/SysUtils.h"
#include "shared/byte_sums_ahead.h"

TUpdateDecisionContext TFormPLVersionChecker::DecisionContext() const {
    TUpdateDecisionContext context;
    context.developer_pc = developer_pc;
    context.logging = logging;
    context.plain_name = fJudgingPlainName;
    context.check_log = ChangeFileExt(Application->ExeName(), QStringLiteral(".log"));
    // During Connect the sums come from the read-ahead; a decision asked outside Connect reads
    // the file itself.
    if (TByteSumsAhead* sumsAhead = fByteSumsAhead)
        context.byte_sum = [sumsAhead](const QString& path) { return sumsAhead->SumOf(path); };
    return context;
}

bool TFormPLVersionChecker::NeedsUpdate(const QString& path, const QString& current,
                                        const QString& yours, const QString& uncompressed_size,
                                        const QString& checksum) {
    return ::NeedsUpdate(DecisionContext(), path, current, yours, uncompressed_size, checksum);
}

void TFormPLVersionChecker::CheckLog(const QString& line) {
    ::CheckLog(DecisionContext(), line);
}

bool TFormPLVersionChecker::JudgesInstalledCopy(const QString& path) const {
    return ::JudgesInstalledCopy(DecisionContext(), path);
}
