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
};

} // namespace quelt
