#include "BackgroundHostApi.h"

#include "MessageCodecException.h"
#include "PlatformException.h"

namespace quelt::background {

namespace {

// Sends one request and reads the reply list; throws on "no reply" and on a
// failure reply.
QCoro::Task<ChannelValue> call(IBinaryMessenger &messenger, QString operation, ChannelValue request)
{
    const BackgroundHostApiCodec codec;
    const QString channel = BackgroundHostApi::channelName(operation);
    const QByteArray encoded = codec.encodeMessage(request);
    const std::optional<QByteArray> reply = co_await messenger.send(channel, encoded);
    if (!reply) {
        throw PlatformException(QStringLiteral("channel-error"),
                                QStringLiteral("Unable to establish connection on channel: \"%1\".").arg(channel));
    }
    const ChannelValue decoded = codec.decodeMessage(*reply);
    const ChannelValue::List *list = decoded.get<ChannelValue::List>();
    if (!list)
        throw MessageCodecException("reply is not a list");
    if (list->size() > 1) {
        const QString *code = (*list)[0].get<QString>();
        const ChannelValue &message = (*list)[1];
        if (!code || !(message.isNull() || message.is<QString>()))
            throw MessageCodecException("failure reply without a code or with a message that is not text");
        std::optional<QString> text;
        if (const QString *value = message.get<QString>())
            text = *value;
        throw PlatformException(*code, text, list->size() > 2 ? (*list)[2] : ChannelValue());
    }
    co_return list->empty() ? ChannelValue() : list->front();
}

template <typename T>
T requireResult(const ChannelValue &result)
{
    if (result.isNull()) {
        throw PlatformException(QStringLiteral("null-error"),
                                QStringLiteral("Host platform returned null value for non-null return value."));
    }
    if (const T *typed = result.get<T>())
        return *typed;
    throw MessageCodecException("reply result of the wrong type");
}

} // namespace

BackgroundHostApi::BackgroundHostApi(IBinaryMessenger &messenger) : m_messenger(messenger) {}

const QString &BackgroundHostApi::channelPrefix()
{
    static const QString prefix = QStringLiteral("dev.quelt.background.BackgroundHostApi.");
    return prefix;
}

QString BackgroundHostApi::channelName(const QString &operation)
{
    return channelPrefix() + operation;
}

QCoro::Task<> BackgroundHostApi::enablePoll(BooleanValue enabled)
{
    IBinaryMessenger &messenger = m_messenger;
    const QString operation = QStringLiteral("enablePoll");
    const ChannelValue request = ChannelValue::List{ChannelValue(enabled)};
    co_await call(messenger, operation, request);
}

template <typename T>
QCoro::Task<T> BackgroundHostApi::ask(QString operation)
{
    IBinaryMessenger &messenger = m_messenger;
    const ChannelValue request;
    const ChannelValue result = co_await call(messenger, operation, request);
    co_return requireResult<T>(result);
}

QCoro::Task<BooleanValue> BackgroundHostApi::isOpen() { return ask<BooleanValue>(QStringLiteral("isOpen")); }

QCoro::Task<BooleanValue> BackgroundHostApi::isPollEnabled()
{
    return ask<BooleanValue>(QStringLiteral("isPollEnabled"));
}

QCoro::Task<Auth> BackgroundHostApi::getAuth() { return ask<Auth>(QStringLiteral("getAuth")); }

QCoro::Task<> BackgroundHostApi::notify(NotifyMessage message)
{
    IBinaryMessenger &messenger = m_messenger;
    const QString operation = QStringLiteral("notify");
    const ChannelValue request = ChannelValue::List{ChannelValue(message)};
    co_await call(messenger, operation, request);
}

} // namespace quelt::background
