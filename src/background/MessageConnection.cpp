#include "MessageConnection.h"

#include "BackgroundLog.h"
#include "MessageCodecException.h"

#include <SignalAwaiter.h>

#include <QLocalSocket>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace quelt::background {

void PendingReply::finish(std::optional<QByteArray> reply)
{
    if (m_done)
        return;
    m_done = true;
    m_reply = std::move(reply);
    emit finished();
}

bool peerIsCurrentUser(const QLocalSocket &socket)
{
#ifdef Q_OS_LINUX
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const auto descriptor = int(socket.socketDescriptor());
    if (descriptor < 0 || getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
#else
    // Elsewhere the server's access option is the only gate.
    Q_UNUSED(socket);
    return true;
#endif
}

MessageConnection::MessageConnection(QLocalSocket *socket, std::shared_ptr<const HandlerTable> handlers,
                                     Clock &clock, ConnectionOptions options, QObject *parent)
    : QObject(parent),
      m_socket(socket),
      m_handlers(std::move(handlers)),
      m_clock(clock),
      m_options(options),
      m_reader(options.maxFrameBytes)
{
    m_socket->setParent(this);
    if (m_socket->state() != QLocalSocket::ConnectedState || !peerIsCurrentUser(*m_socket)) {
        qCWarning(lcBackground) << "Refused a connection that is not the current user's";
        m_closed = true;
        m_socket->abort();
        return;
    }
    connect(m_socket, &QLocalSocket::readyRead, this, &MessageConnection::readFrames);
    connect(m_socket, &QLocalSocket::disconnected, this, &MessageConnection::onDisconnected);
    if (m_socket->bytesAvailable() > 0)
        readFrames();
}

MessageConnection::~MessageConnection()
{
    m_closed = true;
    if (m_socket)
        disconnect(m_socket, nullptr, this, nullptr);
    finishAll();
}

bool MessageConnection::isOpen() const
{
    return !m_closed && m_socket->state() == QLocalSocket::ConnectedState;
}

void MessageConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_socket->abort();
    finishAll();
    emit closed();
}

void MessageConnection::onDisconnected()
{
    if (m_closed)
        return;
    m_closed = true;
    finishAll();
    emit closed();
}

void MessageConnection::finishAll()
{
    const auto pending = std::exchange(m_pending, {});
    for (const QPointer<PendingReply> &reply : pending) {
        if (reply)
            reply->finish(std::nullopt);
    }
}

QCoro::Task<std::optional<QByteArray>> MessageConnection::send(QString channel, QByteArray message)
{
    if (!isOpen())
        co_return std::nullopt;
    const quint32 id = m_nextId++;
    PendingReply pending;
    m_pending.insert(id, &pending);
    std::unique_ptr<ClockTimer> timer = m_clock.createTimer();
    timer->setSingleShot(true);
    connect(timer.get(), &ClockTimer::timeout, &pending, [&pending] { pending.finish(std::nullopt); });
    timer->start(m_options.replyTimeout);

    QPointer<MessageConnection> self(this);
    try {
        writeFrame(MessageFrame::request(id, channel, message));
    } catch (const MessageCodecException &error) {
        qCWarning(lcBackground) << "Request not sent:" << error.what();
        pending.finish(std::nullopt);
    }
    if (!pending.isDone()) {
        SignalAwaiter answered(&pending, &PendingReply::finished, std::chrono::milliseconds(-1));
        co_await std::move(answered);
    }
    timer->stop();
    if (self)
        self->m_pending.remove(id);
    co_return pending.reply();
}

void MessageConnection::writeFrame(const MessageFrame &frame)
{
    if (!isOpen())
        return;
    const QByteArray bytes = frame.encode();
    if (m_socket->write(bytes) != bytes.size())
        close();
}

void MessageConnection::readFrames()
{
    if (m_closed)
        return;
    m_reader.append(m_socket->readAll());
    QPointer<MessageConnection> self(this);
    while (self && !m_closed) {
        std::optional<MessageFrame> frame;
        try {
            frame = m_reader.next();
        } catch (const MessageCodecException &error) {
            qCWarning(lcBackground) << "Dropping the connection:" << error.what();
            close();
            return;
        }
        if (!frame)
            return;
        handleFrame(std::move(*frame));
    }
}

void MessageConnection::handleFrame(MessageFrame frame)
{
    if (frame.kind == MessageFrame::Kind::Reply) {
        if (const QPointer<PendingReply> pending = m_pending.take(frame.id))
            pending->finish(std::move(frame.message));
        // A reply for nothing we wait for (it came after its time-out) is dropped.
        return;
    }
    const MessageHandler handler = m_handlers ? m_handlers->value(frame.channel) : MessageHandler();
    if (!handler) {
        writeFrame(MessageFrame::reply(frame.id, std::nullopt));
        return;
    }
    QPointer<MessageConnection> self(this);
    auto answered = std::make_shared<bool>(false);
    const quint32 id = frame.id;
    const MessageReply reply = [self, answered, id](std::optional<QByteArray> message) {
        if (*answered || !self)
            return;
        *answered = true;
        self->writeFrame(MessageFrame::reply(id, std::move(message)));
    };
    try {
        handler(frame.message.value_or(QByteArray()), reply);
    } catch (const std::exception &error) {
        // A handler that cannot cope with a message must not take the
        // process down; the caller sees no reply.
        qCWarning(lcBackground).noquote() << "Handler failed on" << frame.channel << ":" << error.what();
        reply(std::nullopt);
    }
}

} // namespace quelt::background
