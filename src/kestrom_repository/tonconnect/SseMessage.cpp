/*
 * Cuts an event stream that arrives in arbitrary chunks into lines, and lines into messages.
 * addChunk hands each finished line to line, which gathers the fields until a blank line makes
 * endMessage emit them. An unfinished line and a trailing "\r" are remembered between chunks, so
 * chunks must be added in order. close forgets all of this state, after which the object can take
 * a new body.
 */
#include "SseMessage.h"

#include "TextChecks.h"

#include <cstring>

namespace quelt::kestrom::tonconnect {

namespace {

bool validUtf8(QByteArrayView bytes) { return isValidUtf8(bytes); }

} // namespace

QJsonObject SseMessage::toJson() const
{
    QJsonObject out;
    if (id)
        out.insert(QStringLiteral("id"), *id);
    if (event)
        out.insert(QStringLiteral("event"), *event);
    if (data)
        out.insert(QStringLiteral("data"), *data);
    return out;
}

ResponseBodyToSseMessageTransformer::ResponseBodyToSseMessageTransformer(MessageSink messages, ProblemSink problems)
    : m_messages(std::move(messages)), m_problems(std::move(problems))
{
}

void ResponseBodyToSseMessageTransformer::addChunk(QByteArrayView chunk)
{
    const char *begin = chunk.data();
    const char *end = begin + chunk.size();
    // A "\n" here belongs to the "\r" that ended the previous chunk. Taken as a line of its own it
    // would be blank and end the message too early. An empty chunk leaves the flag set.
    if (m_afterCarriageReturn && begin != end) {
        if (*begin == '\n')
            ++begin;
        m_afterCarriageReturn = false;
    }
    while (begin != end) {
        const char *stop = begin;
        while (stop != end && *stop != '\n' && *stop != '\r')
            ++stop;
        if (stop == end) {
            // The limit covers the unfinished line together with the data already gathered.
            // startDropping does not touch m_partial, so it is cleared here.
            if (!m_dropping && m_partial.size() + m_data.size() + (end - begin) > kMaxPendingBytes) {
                m_partial.clear();
                startDropping();
            }
            if (!m_dropping)
                m_partial.append(begin, end - begin);
            return;
        }
        if (m_partial.isEmpty()) {
            line(QByteArrayView(begin, stop - begin));
        } else {
            m_partial.append(begin, stop - begin);
            // Moved out first, so m_partial is already empty for the next line while whole keeps
            // the bytes alive during the call.
            const QByteArray whole = std::exchange(m_partial, {});
            line(whole);
        }
        begin = stop + 1;
        if (*stop == '\r') {
            if (begin == end)
                m_afterCarriageReturn = true;
            else if (*begin == '\n')
                ++begin;
        }
    }
}

void ResponseBodyToSseMessageTransformer::close()
{
    m_partial.clear();
    m_afterCarriageReturn = false;
    m_dropping = false;
    m_id.reset();
    m_event.reset();
    m_data.clear();
    m_hasData = false;
}

void ResponseBodyToSseMessageTransformer::line(QByteArrayView bytes)
{
    if (bytes.isEmpty()) {
        endMessage();
        return;
    }
    if (m_dropping)
        return;
    if (!validUtf8(bytes)) {
        report(Problem::invalidUtf8);
        return;
    }
    const qsizetype colon = bytes.indexOf(':');
    // A line that starts with a colon is a comment in the event-stream format.
    if (colon == 0)
        return;
    const QByteArrayView field = colon < 0 ? bytes : bytes.first(colon);
    QByteArrayView value;
    if (colon > 0) {
        value = bytes.sliced(colon + 1);
        // One space after the colon is dropped and further ones belong to the value. A line
        // without a colon is a field name with an empty value.
        if (value.startsWith(' '))
            value = value.sliced(1);
    }
    if (field == "data") {
        if (m_data.size() + value.size() + 1 > kMaxPendingBytes) {
            startDropping();
            return;
        }
        // Each data line adds its own newline and endMessage removes the last: "data: a" and
        // "data: b" become "a\nb".
        m_data.append(value);
        m_data.append('\n');
        m_hasData = true;
    } else if (field == "event") {
        m_event = QString::fromUtf8(value);
    } else if (field == "id") {
        m_id = QString::fromUtf8(value);
    }
}

void ResponseBodyToSseMessageTransformer::endMessage()
{
    if (m_dropping) {
        m_dropping = false;
        return;
    }
    SseMessage message;
    message.id = std::exchange(m_id, std::nullopt);
    message.event = std::exchange(m_event, std::nullopt);
    if (m_hasData) {
        if (m_data.endsWith('\n'))
            m_data.chop(1);
        message.data = QString::fromUtf8(m_data);
    }
    m_data.clear();
    m_hasData = false;
    // Several blank lines in a row emit nothing. The sink runs last, when the fields are already
    // reset, and an id does not carry over to the next message.
    if (message.id || message.event || message.data)
        m_messages(std::move(message));
}

void ResponseBodyToSseMessageTransformer::report(Problem problem)
{
    if (m_problems)
        m_problems(problem);
}

void ResponseBodyToSseMessageTransformer::startDropping()
{
    m_dropping = true;
    m_id.reset();
    m_event.reset();
    m_data.clear();
    m_hasData = false;
    report(Problem::messageTooLarge);
}

} // namespace quelt::kestrom::tonconnect
