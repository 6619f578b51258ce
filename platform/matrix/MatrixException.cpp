/*
 * Builds the exception that carries a failed Matrix request, either from a kind and a message or
 * from the server's status and JSON body. Long server texts are shortened and the retry wait is
 * brought into fixed limits while constructing. The remaining methods read the kept body on
 * demand, mainly for interactive authentication, and give empty results where it lacks a member.
 */
#include "MatrixException.h"

#include <algorithm>
#include <cmath>

namespace quelt::matrix {

namespace {

// The limit applies to the kept text; the note, with the original length, comes on top of it.
QString capped(const QString &text)
{
    if (text.size() <= MatrixException::maxErrorChars)
        return text;
    qsizetype cut = MatrixException::maxErrorChars;
    // If the last kept unit is the first half of a surrogate pair, it goes too, since half a pair
    // is not a valid character.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral(" … [cut: %1 characters in all]").arg(text.size());
}

qint64 clampWait(qint64 ms)
{
    return std::clamp(ms, MatrixException::minServerWaitMs, MatrixException::maxServerWaitMs);
}

} // namespace

QString kindName(MatrixException::Kind kind)
{
    switch (kind) {
    case MatrixException::Kind::Server: return QStringLiteral("Server");
    case MatrixException::Kind::Network: return QStringLiteral("Network");
    case MatrixException::Kind::Timeout: return QStringLiteral("Timeout");
    case MatrixException::Kind::BadResponse: return QStringLiteral("BadResponse");
    case MatrixException::Kind::Cancelled: return QStringLiteral("Cancelled");
    case MatrixException::Kind::Unsupported: return QStringLiteral("Unsupported");
    case MatrixException::Kind::InvalidArgument: return QStringLiteral("InvalidArgument");
    }
    // Reached only by a value outside the enum; a new Kind needs its own case above.
    return QStringLiteral("Unknown");
}

MatrixException::MatrixException(Kind kind, QString message)
    : m_kind(kind), m_error(capped(message))
{
    // Has to come last, because toString() reads the members set before it.
    m_what = toString().toUtf8();
}

MatrixException::MatrixException(int httpStatus, QJsonObject body, std::optional<qint64> retryAfterHeaderMs)
    : m_kind(Kind::Server), m_httpStatus(httpStatus), m_body(std::move(body))
{
    m_errcode = capped(m_body.value(QLatin1String("errcode")).toString());
    const auto message = m_body.value(QLatin1String("error"));
    if (message.isString() && !message.toString().isEmpty()) {
        m_error = capped(message.toString());
        // Differing sizes mean the text was cut; the body then takes the short form, so it does
        // not keep the long one in memory.
        if (m_error.size() != message.toString().size())
            m_body.insert(QStringLiteral("error"), m_error);
    } else if (!m_errcode.isEmpty()) {
        m_error = QStringLiteral("The homeserver refused the request (%1)").arg(m_errcode);
    } else {
        m_error = QStringLiteral("The homeserver answered with status %1").arg(httpStatus);
    }
    if (m_errcode.size() != m_body.value(QLatin1String("errcode")).toString().size())
        m_body.insert(QStringLiteral("errcode"), m_errcode);
    // The header wins over the body. A negative header counts as absent, and the body is tried
    // instead.
    if (retryAfterHeaderMs && *retryAfterHeaderMs >= 0) {
        m_retryAfterMs = clampWait(*retryAfterHeaderMs);
    } else {
        const auto retry = m_body.value(QLatin1String("retry_after_ms"));
        // Only a whole, non-negative number counts; anything else means "not
        // given". Checked as a double first: a huge value does not fit an
        // integer.
        if (retry.isDouble()) {
            const double value = retry.toDouble();
            // 1500 is accepted, -1 and 1500.5 are ignored, and 1e300 becomes maxServerWaitMs
            // without being converted to an integer.
            if (std::isfinite(value) && value >= 0 && value == std::floor(value))
                m_retryAfterMs = value >= double(maxServerWaitMs) ? maxServerWaitMs : clampWait(qint64(value));
        }
    }
    m_what = toString().toUtf8();
}

bool MatrixException::isUserInteractiveAuth() const
{
    return m_kind == Kind::Server && m_httpStatus == 401 && m_body.value(QLatin1String("flows")).isArray();
}

QString MatrixException::session() const { return m_body.value(QLatin1String("session")).toString(); }

QJsonArray MatrixException::flows() const { return m_body.value(QLatin1String("flows")).toArray(); }

// Lists the first flow only: [{"stages": ["a", "b"]}, {"stages": ["c"]}] gives a and b.
// Alternatives have to be read from flows().
QStringList MatrixException::stages() const
{
    QStringList out;
    const auto list = flows();
    if (list.isEmpty())
        return out;
    for (const auto &stage : list.first().toObject().value(QLatin1String("stages")).toArray()) {
        if (stage.isString())
            out << stage.toString();
    }
    return out;
}

QStringList MatrixException::completed() const
{
    QStringList out;
    for (const auto &stage : m_body.value(QLatin1String("completed")).toArray()) {
        if (stage.isString())
            out << stage.toString();
    }
    return out;
}

QJsonObject MatrixException::params() const { return m_body.value(QLatin1String("params")).toObject(); }

// The text was made in the constructor, so nothing is allocated here. The pointer is valid while
// this object lives.
const char *MatrixException::what() const noexcept { return m_what.constData(); }

// Gives, for example, "MatrixException(Server, 403, M_FORBIDDEN): No access". A zero status or an
// empty errcode is left out.
QString MatrixException::toString() const
{
    QString text = QStringLiteral("MatrixException(%1").arg(kindName(m_kind));
    if (m_httpStatus)
        text += QStringLiteral(", %1").arg(m_httpStatus);
    if (!m_errcode.isEmpty())
        text += QStringLiteral(", ") + m_errcode;
    text += QStringLiteral("): ") + m_error;
    return text;
}

} // namespace quelt::matrix
