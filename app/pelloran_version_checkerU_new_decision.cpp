/*
 * Hands the window's developer and logging flags to the free functions that judge an installed
 * copy and write the check log. NeedsUpdate and CheckLog each build a fresh context per call, so a
 * changed flag counts from the next call on.
 */
#include "app/pelloran_version_checkerU_new.h"

#include "app/update_decision.h"
#include "platform/rtl/SysUtils.h"

TUpdateDecisionContext TFormPLVersionChecker::DecisionContext() const {
    TUpdateDecisionContext context;
    context.developer_pc = developer_pc;
    context.logging = logging;
    context.check_log = ChangeFileExt(Application->ExeName(), QStringLiteral(".log"));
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
