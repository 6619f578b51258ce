#pragma once

#include "IRoomEventSource.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace quelt {

// The events the group-call items of one list fetched while walking member
// chains back to their origins, kept for the list's life: every chain link
// is asked of the homeserver once, however many items walk through it, and
// items asking while it loads share that one request. A failed fetch is
// kept as "not found" too (the walk stops there either way). Everything
// else goes straight to the source.
//
// Checks that are still walking share the cache's ownership, so it outlives
// its list while they run; a source that is a QObject and has gone answers
// "not found" from then on.
class GroupCallEventCache : public QObject, public IRoomEventSource {
    Q_OBJECT
public:
    explicit GroupCallEventCache(IRoomEventSource &source, QObject *parent = nullptr);
    ~GroupCallEventCache() override;

    // The cache kept on `owner` for `source`, made on first use (a new one
    // when the owner's source changed). Null without a source.
    static std::shared_ptr<GroupCallEventCache> of(QObject *owner, IRoomEventSource *source);

    IRoomEventSource *source() const { return m_source; }

    QCoro::Task<RelationsPage> relations(QString roomId, QString eventId, QString relType, int limit,
                                         bool recurse) override;
    QCoro::Task<MessagesPage> messages(QString roomId, std::optional<QString> from, QString dir,
                                       QString filter) override;
    QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString roomId, QString eventId) override;

    class Pending;

private:
    QCoro::Task<std::optional<matrix::MatrixEvent>> fetch(QString roomId, QString eventId);

    IRoomEventSource *m_source;
    QPointer<QObject> m_sourceObject; // set when the source is a QObject
    bool m_sourceIsObject = false;
    QHash<QString, std::optional<matrix::MatrixEvent>> m_events; // room id + event id
    QHash<QString, std::shared_ptr<Pending>> m_loading;
};

} // namespace quelt
