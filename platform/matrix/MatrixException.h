#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace quelt::matrix {

// Every failure of a homeserver call. A server answer with a Matrix error body
// keeps that body (within the bounds below), so callers can read the user-interactive
// authentication state (session, flows, completed stages, params) or fields a
// homeserver adds of its own (for example the requirement of a gated room).
class MatrixException : public std::exception {
public:
    enum class Kind {
        Server,      // the server answered with an error status
        Network,     // no answer: connection refused, reset, DNS …
        Timeout,     // no answer within the request's time limit
        BadResponse, // an answer that is not what the API promises (malformed, truncated, too large)
        Cancelled,   // the client was disposed or the request was cancelled
        Unsupported, // the server lacks something the client needs (for example a login type)
        InvalidArgument, // refused before any request was made
    };

    MatrixException() : MatrixException(Kind::Network, QString()) {}
    MatrixException(Kind kind, QString message);
    // The longest error text kept from a server; a longer one is cut and
    // marked, so a hostile answer cannot fill memory or the log.
    static constexpr qsizetype maxErrorChars = 4096;
    // Error answers larger than this keep only errcode, error and
    // retry_after_ms.
    static constexpr qsizetype maxKeptBodyBytes = 64 * 1024;
    // A wait the server asks for is held within these bounds: a zero wait
    // must not turn into a request storm, nor a huge one into silence.
    static constexpr qint64 minServerWaitMs = 1'000;
    static constexpr qint64 maxServerWaitMs = 3'600'000;

    // A server error answer: status, and the decoded JSON body (may be empty
    // when the body was not JSON). `retryAfterHeaderMs` is the wait the
    // answer's Retry-After header asked for; it takes precedence over
    // retry_after_ms in the body.
    MatrixException(int httpStatus, QJsonObject body, std::optional<qint64> retryAfterHeaderMs = std::nullopt);

    Kind kind() const { return m_kind; }
    int httpStatus() const { return m_httpStatus; }
    // The Matrix error code ("M_FORBIDDEN" …); empty when the answer had none.
    QString errcode() const { return m_errcode; }
    // The human-readable message of the answer, or a fallback text.
    QString error() const { return m_error; }
    // The wait the server asked for, within [minServerWaitMs,
    // maxServerWaitMs]; nothing when it asked for none (or for a negative or
    // non-integral one).
    std::optional<qint64> retryAfterMs() const { return m_retryAfterMs; }
    const QJsonObject &body() const { return m_body; }

    bool isLimitExceeded() const { return m_errcode == QLatin1String("M_LIMIT_EXCEEDED"); }
    bool isUnknownToken() const { return m_errcode == QLatin1String("M_UNKNOWN_TOKEN"); }

    // User-interactive authentication state carried by a 401 answer.
    bool isUserInteractiveAuth() const;
    QString session() const;
    QJsonArray flows() const;
    // Stages of the first flow (empty when there is none).
    QStringList stages() const;
    QStringList completed() const;
    QJsonObject params() const;

    const char *what() const noexcept override;
    QString toString() const;

private:
    Kind m_kind;
    int m_httpStatus = 0;
    QString m_errcode;
    QString m_error;
    std::optional<qint64> m_retryAfterMs;
    QJsonObject m_body;
    QByteArray m_what;
};

QString kindName(MatrixException::Kind kind);

} // namespace quelt::matrix

#include <QMetaType>
Q_DECLARE_METATYPE(quelt::matrix::MatrixException)
