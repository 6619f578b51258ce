#pragma once

#include "MatrixEvent.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

namespace quelt {

// What the list's message actions need of the room on the homeserver.
class IMessageListRoom {
public:
    virtual ~IMessageListRoom() = default;
    virtual QCoro::Task<QString> sendReaction(QString roomId, QString eventId, QString key) = 0;
    virtual QCoro::Task<QString> redact(QString roomId, QString eventId, QString reason) = 0;
    // The room's pinned event ids as the server holds them now.
    virtual QCoro::Task<QStringList> pinnedEvents(QString roomId) = 0;
    virtual QCoro::Task<> setPinnedEvents(QString roomId, QStringList eventIds) = 0;
    // The first event of the room, or of the thread when a root is given;
    // none when there is none or the request failed.
    virtual QCoro::Task<std::optional<QString>> firstEventId(QString roomId, std::optional<QString> threadRootId) = 0;
    // Whether the signed-in user may redact an event sent by `sender`.
    virtual bool canRedact(const QString &roomId, const QString &sender) const = 0;
};

} // namespace quelt
