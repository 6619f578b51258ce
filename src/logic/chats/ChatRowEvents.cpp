#include "ChatRowEvents.h"

#include "MatrixEventExtension.h"
#include "MatrixHelper.h"

#include <QRegularExpression>
#include <QUrl>

namespace quelt {

using matrix::MatrixEvent;

namespace {

bool isThreadReply(const MatrixEvent &event)
{
    const auto relates = event.content.value(QLatin1String("m.relates_to"));
    return relates.isObject() &&
           relates.toObject().value(QLatin1String("rel_type")).toString() == QLatin1String("m.thread");
}

} // namespace

bool ChatRowEvents::isValidVisibleEvent(const MatrixEvent &event, matrix::EventStatus status, bool showSystemEvents)
{
    // Most events are messages: visible, and system events only once redacted.
    const bool message = event.type == QLatin1String("m.room.message");
    if (!message && !MatrixHelper::isVisibleEvent(event.type))
        return false;
    if (status == matrix::EventStatus::Error)
        return false;
    if (isThreadReply(event))
        return false;
    if (!message && MatrixEventExtension::isEncrypted(event) && !event.isRedacted())
        return true;
    if (message ? event.isRedacted() : MatrixEventExtension::isSystem(event))
        return showSystemEvents;
    return true;
}

bool ChatRowEvents::mentionsUser(const MatrixEvent &event, const QString &userId, const QString &permalinkBase)
{
    const auto body = event.content.value(QLatin1String("formatted_body"));
    if (!body.isString() || userId.isEmpty() || permalinkBase.isEmpty())
        return false;
    // Anchors of the composer's shape only: <a href="BASE#/@user:server">.
    static thread_local QString cachedBase;
    static thread_local QRegularExpression anchor;
    if (cachedBase != permalinkBase) {
        cachedBase = permalinkBase;
        anchor = QRegularExpression(QStringLiteral("<a href=\"") + QRegularExpression::escape(permalinkBase) +
                                    QStringLiteral("#/([^\"]*)\">"));
    }
    auto matches = anchor.globalMatch(body.toString());
    while (matches.hasNext()) {
        const auto match = matches.next();
        // A permalink may carry the id percent-encoded.
        if (QUrl::fromPercentEncoding(match.captured(1).toUtf8()) == userId)
            return true;
    }
    return false;
}

QString ChatRowEvents::redactedEventId(const MatrixEvent &event)
{
    if (event.type != QLatin1String("m.room.redaction"))
        return {};
    if (QString id = event.redacts(); !id.isEmpty())
        return id;
    return event.content.value(QLatin1String("redacts")).toString();
}

bool ChatRowEvents::isRedactedIn(const QList<MatrixEvent> &events, const MatrixEvent &event)
{
    const bool edit = MatrixEventExtension::relationshipType(event) == QLatin1String("m.replace");
    const QString target = edit ? MatrixEventExtension::relationshipEventId(event).value_or(QString()) : QString();
    for (const auto &other : events) {
        const QString removed = redactedEventId(other);
        if (!removed.isEmpty() && (removed == event.eventId || (!target.isEmpty() && removed == target)))
            return true;
    }
    return false;
}

MatrixEvent ChatRowEvents::shownForm(const MatrixEvent &event)
{
    if (MatrixEventExtension::relationshipType(event) != QLatin1String("m.replace") || event.isRedacted())
        return event;
    const QJsonValue replacement = event.content.value(QLatin1String("m.new_content"));
    if (!replacement.isObject())
        return event;
    MatrixEvent shown = event;
    shown.content = replacement.toObject();
    return shown;
}

std::optional<MatrixEvent> ChatRowEvents::LastVisibleSearch::feed(const QList<MatrixEvent> &newestFirst)
{
    for (const auto &event : newestFirst) {
        // Newest first: a redaction comes before what it removes.
        if (const QString removed = redactedEventId(event); !removed.isEmpty())
            m_redacted.insert(removed);
        if (!isValidVisibleEvent(event, matrix::EventStatus::Synced, m_showSystemEvents))
            continue;
        if (m_redacted.contains(event.eventId)) {
            // A removed message takes its edits with it.
            if (m_edit && MatrixEventExtension::relationshipEventId(*m_edit) == event.eventId)
                m_edit.reset();
            continue;
        }
        if (m_edit && MatrixEventExtension::relationshipEventId(*m_edit) == event.eventId)
            return m_edit;
        if (MatrixEventExtension::relationshipType(event) == QLatin1String("m.replace")) {
            if (!m_edit && !m_redacted.contains(MatrixEventExtension::relationshipEventId(event).value_or(QString())))
                m_edit = event;
            continue;
        }
        return event;
    }
    return std::nullopt;
}

QString ChatRowEvents::MentionNote::toText() const
{
    return QStringLiteral("%1 %2 %3").arg(count).arg(mentioned ? 1 : 0).arg(newestEventId);
}

std::optional<ChatRowEvents::MentionNote> ChatRowEvents::MentionNote::fromText(const QString &text)
{
    const auto parts = text.split(QLatin1Char(' '));
    if (parts.size() != 3)
        return std::nullopt;
    bool counted = false;
    MentionNote note;
    note.count = parts.at(0).toLongLong(&counted);
    if (!counted || note.count <= 0 || (parts.at(1) != QLatin1String("0") && parts.at(1) != QLatin1String("1")))
        return std::nullopt;
    note.mentioned = parts.at(1) == QLatin1String("1");
    note.newestEventId = parts.at(2);
    return note;
}

bool ChatRowEvents::UnreadWalk::feed(const QList<MatrixEvent> &newestFirst)
{
    static const QString createType = QStringLiteral("m.room.create");
    if (m_count <= 0)
        m_done = true;
    for (const auto &event : newestFirst) {
        if (m_done)
            break;
        // The room's window and its stored events overlap.
        if (!event.eventId.isEmpty()) {
            if (m_seen.contains(event.eventId))
                continue;
            m_seen.insert(event.eventId);
        }
        const qint64 left = m_count - m_unread.size();
        if (m_earlier && !event.eventId.isEmpty() && event.eventId == m_earlier->newestEventId &&
            left == m_earlier->count) {
            m_earlierCovers = true;
            m_done = true;
            break;
        }
        if (MatrixHelper::isVisibleEvent(event.type)) {
            m_unread << event;
            if (m_unread.size() >= m_count)
                m_done = true;
        }
        if (event.type == createType)
            m_done = true;
    }
    return m_done;
}

} // namespace quelt
