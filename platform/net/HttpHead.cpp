/*
 * Turns the raw head of an answer into the few values the client acts on. ParseAnswerHead splits
 * it into lines, requires a valid status line first and then passes each further line to
 * ReadHeader, which stops the parse on a length or encoding it cannot accept.
 */
#include "platform/net/HttpHead.h"

#include <QList>

#include <algorithm>

namespace {

constexpr int kLowestStatus = 100;
constexpr int kHighestStatus = 999;

bool IsDecimal(const QByteArray& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ReadStatusLine(const QByteArray& line, THttpAnswerHead& answer) {
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() < 2 || !parts[0].startsWith("HTTP/1.") || !IsDecimal(parts[1]))
        return false;
    bool ok = false;
    answer.status = parts[1].toInt(&ok);
    if (!ok || answer.status < kLowestStatus || answer.status > kHighestStatus)
        return false;
    // "HTTP/1.1 404 Not Found" splits into four parts; those from the third on are joined again to
    // "Not Found".
    answer.reason = QString::fromLatin1(parts.mid(2).join(' '));
    return true;
}

bool ReadHeader(const QByteArray& text, THttpAnswerHead& answer, QString& error) {
    const QByteArray line = text.trimmed();
    const qsizetype colon = line.indexOf(':');
    // A line without a colon, or with nothing before it, is skipped and does not fail the answer.
    if (colon <= 0)
        return true;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        bool ok = false;
        const qlonglong length = value.toLongLong(&ok);
        // IsDecimal also refuses signs, which toLongLong accepts, as in "+5". A repeated length
        // passes if equal; 5 followed by 7 fails.
        if (!ok || !IsDecimal(value) ||
            (answer.contentLength >= 0 && answer.contentLength != length)) {
            error = QStringLiteral("The answer's length is not valid");
            return false;
        }
        answer.contentLength = length;
    } else if (name == "transfer-encoding" && value.toLower() != "identity") {
        error = QStringLiteral("The answer's transfer encoding is not supported");
        return false;
    } else if (name == "location") {
        answer.location = QString::fromLatin1(value);
    }
    return true;
}

} // namespace

bool ParseAnswerHead(const QByteArray& head, THttpAnswerHead& answer, QString& error) {
    // Resets the length to -1, which ReadHeader relies on to recognise a second one.
    answer = THttpAnswerHead();
    // Splitting at the line feed leaves a carriage return on the lines; the readers trim it.
    const QList<QByteArray> lines = head.split('\n');
    if (!ReadStatusLine(lines.first(), answer)) {
        error = QStringLiteral("The server's answer is not HTTP");
        return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!ReadHeader(lines[i], answer, error))
            return false;
    return true;
}
