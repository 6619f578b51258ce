#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quelt::background {

// Answers one incoming message. Called at most once; no message means the
// handler has no answer (the caller sees "no reply").
using MessageReply = std::function<void(std::optional<QByteArray> message)>;
// Handles the messages of one channel; may answer later through the reply.
using MessageHandler = std::function<void(const QByteArray &message, MessageReply reply)>;

// Named channels of encoded messages between this process and the
// background notification host, in both directions.
class IBinaryMessenger {
public:
    virtual ~IBinaryMessenger() = default;

    // Sends one message on a channel. No reply (none arrives in time, the
    // host is not there, the connection drops, or no handler takes the
    // channel) gives nothing.
    virtual QCoro::Task<std::optional<QByteArray>> send(QString channel, QByteArray message) = 0;
    // Handles the messages the host sends on a channel; an empty handler
    // removes it.
    virtual void setMessageHandler(const QString &channel, MessageHandler handler) = 0;
};

} // namespace quelt::background
