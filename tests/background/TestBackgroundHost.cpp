#include "TestBackgroundHost.h"

#include "BackgroundHostApi.h"

#include <QDir>

namespace quelt::background::test {

TestBackgroundHost::TestBackgroundHost(Clock &clock) : m_clock(clock)
{
    // Socket paths are limited to about a hundred bytes: keep the name short.
    m_name = QDir(m_dir.path()).filePath(QStringLiteral("host"));
}

TestBackgroundHost::~TestBackgroundHost()
{
    stop();
}

const QStringList &TestBackgroundHost::operations()
{
    static const QStringList names = {QStringLiteral("enablePoll"), QStringLiteral("isOpen"),
                                      QStringLiteral("isPollEnabled"), QStringLiteral("getAuth"),
                                      QStringLiteral("notify")};
    return names;
}

bool TestBackgroundHost::start()
{
    m_server = std::make_unique<BackgroundHostServer>(m_clock);
    for (const QString &operation : operations())
        install(operation);
    return m_server->listen(m_name);
}

void TestBackgroundHost::stop()
{
    if (!m_server)
        return;
    m_server->close();
    m_server.reset();
}

void TestBackgroundHost::setMode(const QString &operation, Mode mode)
{
    m_modes[operation] = mode;
    if (m_server)
        install(operation);
}

void TestBackgroundHost::setFailure(const QString &operation, QString code, ChannelValue message, ChannelValue details)
{
    m_failures[operation] = {std::move(code), std::move(message), std::move(details)};
    setMode(operation, Mode::Failure);
}

std::vector<ChannelValue> TestBackgroundHost::arguments(const QString &operation) const
{
    return m_arguments.value(operation);
}

int TestBackgroundHost::heldCount(const QString &operation) const
{
    return int(m_held.value(operation).size());
}

void TestBackgroundHost::releaseHeld(const QString &operation)
{
    auto held = std::exchange(m_held[operation], {});
    const BackgroundHostApiCodec codec;
    for (auto &[request, reply] : held)
        reply(codec.encodeMessage(answer(operation, request)));
}

void TestBackgroundHost::install(const QString &operation)
{
    const QString channel = BackgroundHostApi::channelName(operation);
    if (m_modes.value(operation) == Mode::NoHandler) {
        m_server->setMessageHandler(channel, {});
        return;
    }
    m_server->setMessageHandler(channel, [this, operation](const QByteArray &message, MessageReply reply) {
        const BackgroundHostApiCodec codec;
        const ChannelValue request = codec.decodeMessage(message);
        ++m_requests[operation];
        m_arguments[operation].push_back(request);
        switch (m_modes.value(operation)) {
        case Mode::Hold:
            m_held[operation].emplace_back(request, std::move(reply));
            return;
        case Mode::Failure:
            reply(codec.encodeMessage(m_failures.value(operation)));
            return;
        case Mode::NullResult:
            reply(codec.encodeMessage(ChannelValue::List{ChannelValue()}));
            return;
        default:
            reply(codec.encodeMessage(answer(operation, request)));
        }
    });
}

ChannelValue TestBackgroundHost::answer(const QString &operation, const ChannelValue &request)
{
    const ChannelValue::List *arguments = request.get<ChannelValue::List>();
    const ChannelValue argument = arguments && !arguments->empty() ? arguments->front() : ChannelValue();
    if (operation == QLatin1String("enablePoll")) {
        if (const BooleanValue *enabled = argument.get<BooleanValue>())
            pollEnabled = enabled->value;
        return ChannelValue::List{};
    }
    if (operation == QLatin1String("isOpen"))
        return ChannelValue::List{BooleanValue{open}};
    if (operation == QLatin1String("isPollEnabled"))
        return ChannelValue::List{BooleanValue{pollEnabled}};
    if (operation == QLatin1String("getAuth"))
        return ChannelValue::List{auth};
    if (const NotifyMessage *message = argument.get<NotifyMessage>())
        notified.push_back(*message);
    return ChannelValue::List{};
}

} // namespace quelt::background::test
