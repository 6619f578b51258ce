#pragma once

// Group-call membership events and a homeserver that answers event fetches
// a moment later, so that walks of several items overlap.

#include "EventBuilder.h"
#include "IRoomEventSource.h"

#include <QCoroTimer>
#include <QHash>
#include <QJsonArray>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quelt::test {

inline const QString kCallType = QStringLiteral("com.famedly.call.member");

// A membership event of `sender` for call `callId` (no member when the id is
// empty); `previousCall` fills the previous content, `replaces` the replaced
// state event.
inline matrix::MatrixEvent callMember(const QString &id, const QString &sender, const QString &callId, qint64 ts,
                                      std::optional<QString> previousCall = std::nullopt,
                                      const QString &replaces = {})
{
    const auto list = [](const QString &call) {
        return call.isEmpty() ? QJsonArray{}
                              : QJsonArray{QJsonObject{{"call_id", call}, {"device_id", "DEV"}, {"scope", "m.room"}}};
    };
    QJsonObject unsignedData;
    if (previousCall)
        unsignedData.insert("prev_content", QJsonObject{{"memberships", list(*previousCall)}});
    if (!replaces.isEmpty())
        unsignedData.insert("replaces_state", replaces);
    return makeEvent({.type = kCallType,
                      .content = {{"memberships", list(callId)}},
                      .sender = sender,
                      .ts = ts,
                      .eventId = id,
                      .stateKey = sender,
                      .unsignedData = unsignedData});
}

class SlowEventSource final : public IRoomEventSource {
public:
    QHash<QString, matrix::MatrixEvent> events;
    QStringList fetched;

    QCoro::Task<RelationsPage> relations(QString, QString, QString, int, bool) override { co_return RelationsPage{}; }
    QCoro::Task<MessagesPage> messages(QString, std::optional<QString>, QString, QString) override
    {
        co_return MessagesPage{};
    }
    QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString, QString eventId) override
    {
        fetched << eventId;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        const auto it = events.constFind(eventId);
        if (it == events.cend())
            co_return std::nullopt;
        matrix::MatrixEvent found = *it;
        co_return found;
    }
};

} // namespace quelt::test
