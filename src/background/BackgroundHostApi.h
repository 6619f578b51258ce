#pragma once

#include "BackgroundHostApiCodec.h"
#include "ChannelValue.h"
#include "IBinaryMessenger.h"

#include <QCoroTask>

namespace quelt::background {

// The operations of the background notification host, each on its own
// channel "<prefix>.background.BackgroundHostApi.<operation>".
//
// A request is the list of arguments (null without arguments); a reply is
// a list: empty or [result] for success, [code, message, details] for a
// failure. Failures reach the caller as PlatformException:
//   no reply at all      "channel-error"
//   a failure reply      its code, message and details
//   a missing result     "null-error" (where a result is required)
// A reply that cannot be read throws MessageCodecException.
class BackgroundHostApi {
public:
    explicit BackgroundHostApi(IBinaryMessenger &messenger);

    // Switches the host's background poll on or off.
    QCoro::Task<> enablePoll(BooleanValue enabled);
    // Whether the host's background service runs.
    QCoro::Task<BooleanValue> isOpen();
    // Whether the host's background poll is switched on.
    QCoro::Task<BooleanValue> isPollEnabled();
    // Homeserver address and access token of the account to poll.
    QCoro::Task<Auth> getAuth();
    // Raises one notification.
    QCoro::Task<> notify(NotifyMessage message);

    static QString channelName(const QString &operation);
    static const QString &channelPrefix();

private:
    // An operation without arguments whose answer is one value of type T.
    template <typename T>
    QCoro::Task<T> ask(QString operation);

    IBinaryMessenger &m_messenger;
};

} // namespace quelt::background
