#include "shared/standard_stringlists.h"

#include <QStringList>

namespace {

bool IsCommentOrEmpty(const QString& line) {
    return line.isEmpty() || line.front() == u';' || line.front() == u'[';
}

} // namespace

void TStandardStringlist::LoadFromFile(const QString& FileName) {
    if (!FileExists(FileName))
        return;
    TStringList::LoadFromFile(FileName);
    // Every line but the last is tested; the last stays whatever it holds. Built anew in one
    // pass rather than deleted line by line, which would cost the square of a long file.
    QStringList kept;
    for (int i = 0; i < Count(); ++i)
        if (i == Count() - 1 || !IsCommentOrEmpty(Strings(i)))
            kept.append(Strings(i));
    Clear();
    for (const QString& line : kept)
        Add(line);
}

void TStandardStringlist::SaveToFile(const QString& FileName) {
    if (Count() == 0)
        return;
    QString text = QStringLiteral("; PELLORAN TOOLS\r\n") + fHeader + QStringLiteral("\r\n");
    text += Text();
    const QByteArray bytes = AnsiEncode(text);
    try {
        TFileStream file(FileName, fmCreate);
        file.WriteBuffer(bytes.constData(), bytes.size());
    } catch (const EStreamError& error) {
        throw EInOutError(error.Message());
    }
}

QString TStandardStringlist::StandardSyntaxAdvice() {
    return QStringLiteral("; Use ; or [ to start a comment line");
}
