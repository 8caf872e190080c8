#pragma once
// The page clean-up done the slow, obvious way: find the first match, remove it, trim the whole
// text, search again from the start. The fast CleanHtml must give the same text for every input.

#include "internet/URL_functions_simple.h"
#include "platform/rtl/SysUtils.h"

#include <QString>

inline QString LiteralCleanHtml(const QString& input) {
    QString text;
    for (QChar c : input)
        if (c.unicode() >= 0x20)
            text += c;
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    for (const filter_rec& entry : CleanUpFilters) {
        const QString filter = entry.filter.toString();
        for (;;) {
            const qsizetype match = text.indexOf(filter);
            if (match < 0)
                break;
            if (entry.kind == 0) {
                const qsizetype close = text.indexOf(u'>', match + filter.size() + 1);
                text.remove(match, close < 0 ? text.size() - match : close - match);
            } else {
                text.remove(match, filter.size() + 1);
            }
            text = Trim(text);
        }
    }
    return text;
}
