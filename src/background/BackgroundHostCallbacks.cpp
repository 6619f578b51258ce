#include "BackgroundHostCallbacks.h"

#include "PlatformException.h"
#include "StandardMessageCodec.h"

#include <exception>

namespace quelt::background {

namespace {

QByteArray run(void (BackgroundHostCallbacks::*callback)(), BackgroundHostCallbacks *callbacks)
{
    const StandardMessageCodec codec;
    ChannelValue::List reply;
    try {
        (callbacks->*callback)();
    } catch (const PlatformException &error) {
        reply = {error.code(), ChannelValue::from(error.message()), error.details()};
    } catch (const std::exception &error) {
        reply = {"error", QString::fromUtf8(error.what()), ChannelValue()};
    } catch (...) {
        reply = {"error", "unknown failure", ChannelValue()};
    }
    return codec.encodeMessage(reply);
}

} // namespace

QString BackgroundHostCallbacks::channelName(const QString &callback)
{
    return QStringLiteral("dev.quelt.background.BackgroundHostCallbacks.") + callback;
}

void BackgroundHostCallbacks::setUp(IBinaryMessenger &messenger, BackgroundHostCallbacks *callbacks)
{
    const std::pair<const char *, void (BackgroundHostCallbacks::*)()> entries[] = {
        {"afterOpening", &BackgroundHostCallbacks::afterOpening},
        {"afterClosing", &BackgroundHostCallbacks::afterClosing},
    };
    for (const auto &[name, callback] : entries) {
        const QString channel = channelName(QString::fromLatin1(name));
        if (!callbacks) {
            messenger.setMessageHandler(channel, {});
            continue;
        }
        messenger.setMessageHandler(channel, [callbacks, callback](const QByteArray &, MessageReply reply) {
            reply(run(callback, callbacks));
        });
    }
}

} // namespace quelt::background
