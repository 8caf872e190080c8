#pragma once
// The head of an HTTP/1.x answer as the HTTP client reads it: the status line and the headers
// that it acts on.

#include <QByteArray>
#include <QString>

#include <cstdint>

struct THttpAnswerHead {
    int status = 0;
    QString reason;
    // -1 when the answer gives no length: the body then ends with the connection.
    int64_t contentLength = -1;
    QString location;
};

// Reads a head given without its closing blank line. False, with the reason in `error`, for an
// answer this client cannot read: no "HTTP/1.x NNN" status line, a length that is no decimal
// number or is given twice apart, or a transfer encoding (an HTTP/1.0 request is never answered
// in chunks).
bool ParseAnswerHead(const QByteArray& head, THttpAnswerHead& answer, QString& error);
