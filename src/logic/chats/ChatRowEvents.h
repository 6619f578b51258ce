#pragma once

#include "MatrixEvent.h"
#include "Timeline.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quelt {

// Which event a chat-list row shows, and whether an unread message mentions
// the user. Pure functions over events; all content is untrusted.
class ChatRowEvents {
public:
    // An event the row may show: a type timelines show, not a failed send,
    // not a thread reply; an encrypted event counts (it shows as such);
    // system events only when they are shown.
    static bool isValidVisibleEvent(const matrix::MatrixEvent &event, matrix::EventStatus status,
                                    bool showSystemEvents);

    // Whether any user permalink of the formatted body names `userId`.
    static bool mentionsUser(const matrix::MatrixEvent &event, const QString &userId, const QString &permalinkBase);

    // The event a redaction removes (at its top level, or in its content as
    // newer room versions write it); empty for any other event.
    static QString redactedEventId(const matrix::MatrixEvent &event);
    // Whether a redaction among `events` removes the event, or, for an edit,
    // the message it edits. Stored copies keep their content after a
    // redaction; the redaction itself tells.
    static bool isRedactedIn(const QList<matrix::MatrixEvent> &events, const matrix::MatrixEvent &event);
    // What a row shows of the event: an edit shows its new content, not the
    // "* " fallback written for clients without edits.
    static matrix::MatrixEvent shownForm(const matrix::MatrixEvent &event);

    // Walks a room's stored events, newest first, page by page, to the
    // newest one a row may show. An edit met before the message it replaces
    // stands for that message (the newest such edit). Events a redaction
    // met before them removed are passed over, and so are edits of a
    // removed message.
    class LastVisibleSearch {
    public:
        explicit LastVisibleSearch(bool showSystemEvents) : m_showSystemEvents(showSystemEvents) {}
        // The result once found in this page; nullopt to read on.
        std::optional<matrix::MatrixEvent> feed(const QList<matrix::MatrixEvent> &newestFirst);

    private:
        bool m_showSystemEvents;
        std::optional<matrix::MatrixEvent> m_edit;
        QSet<QString> m_redacted;
    };

    // What a mention check found in a room, kept across starts: the room's
    // notification count and newest event then, and the answer.
    struct MentionNote {
        qint64 count = 0;
        QString newestEventId;
        bool mentioned = false;

        QString toText() const;
        // nullopt for a text this did not write.
        static std::optional<MentionNote> fromText(const QString &text);
    };

    // The unread messages of a room (the newest visible events behind its
    // notification count) as far as the events the client holds tell, fed
    // newest first from the room's live end without a gap. Done once the
    // count is reached, the room's first event is passed, or the walk meets
    // the newest event of an earlier check whose unread messages are exactly
    // the rest (then that check's answer stands for them).
    class UnreadWalk {
    public:
        UnreadWalk(qint64 count, std::optional<MentionNote> earlier)
            : m_count(count), m_earlier(std::move(earlier)) {}
        // True once done; events fed after that are ignored.
        bool feed(const QList<matrix::MatrixEvent> &newestFirst);
        bool isDone() const { return m_done; }
        // The unread messages found, newest first.
        const QList<matrix::MatrixEvent> &unread() const { return m_unread; }
        // The earlier check covers the messages past `unread()`.
        bool earlierCovers() const { return m_earlierCovers; }

    private:
        qint64 m_count;
        std::optional<MentionNote> m_earlier;
        QList<matrix::MatrixEvent> m_unread;
        QSet<QString> m_seen;
        bool m_done = false;
        bool m_earlierCovers = false;
    };
};

} // namespace quelt
