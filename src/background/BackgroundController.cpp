#include "BackgroundController.h"

#include "BackgroundHostApiCodec.h"
#include "BackgroundLog.h"
#include "LocalSocketMessenger.h"

#include <QPointer>

namespace quelt::background {

namespace {

BackgroundController *s_instance = nullptr;

} // namespace

QString backgroundStatusName(BackgroundStatus status)
{
    return status == BackgroundStatus::Opened ? QStringLiteral("opened") : QStringLiteral("closed");
}

BackgroundController::BackgroundController(IBinaryMessenger &messenger, Clock &clock, QObject *parent)
    : QObject(parent), m_messenger(messenger), m_api(messenger), m_watchdog(clock.createTimer(this))
{
    BackgroundHostCallbacks::setUp(m_messenger, this);
    checkQuietly();
    connect(m_watchdog.get(), &ClockTimer::timeout, this, &BackgroundController::checkQuietly);
    m_watchdog->start(watchdogInterval);
}

BackgroundController::~BackgroundController()
{
    if (s_instance == this)
        s_instance = nullptr;
    if (!m_disposed) {
        BackgroundHostCallbacks::setUp(m_messenger, nullptr);
        stopServingAuth(m_authServing);
    }
}

int BackgroundController::serveAuth(SessionSource session)
{
    m_authServing = ++m_lastAuthServing;
    m_messenger.setMessageHandler(BackgroundHostApi::channelName(QStringLiteral("getAuth")),
                                  [session = std::move(session)](const QByteArray &, MessageReply reply) {
                                      Auth auth;
                                      if (const auto handed = session().helperSession()) {
                                          auth.homeserverUrl = handed->homeserver.toString();
                                          auth.accessToken = handed->accessToken;
                                      }
                                      const BackgroundHostApiCodec codec;
                                      reply(codec.encodeMessage(ChannelValue::List{ChannelValue(auth)}));
                                  });
    return m_authServing;
}

void BackgroundController::stopServingAuth(int serving)
{
    if (serving == 0 || serving != m_authServing)
        return;
    m_authServing = 0;
    m_messenger.setMessageHandler(BackgroundHostApi::channelName(QStringLiteral("getAuth")), {});
}

BackgroundController &BackgroundController::instance(IBinaryMessenger &messenger, Clock &clock)
{
    if (!s_instance)
        s_instance = new BackgroundController(messenger, clock);
    return *s_instance;
}

BackgroundController &BackgroundController::instance()
{
    // Made once and never deleted: late answers may still arrive for it
    // while the process ends.
    static auto *messenger = new LocalSocketMessenger(LocalSocketMessenger::defaultServerName(), Clock::system());
    return instance(*messenger, Clock::system());
}

BackgroundController *BackgroundController::existingInstance()
{
    return s_instance;
}

void BackgroundController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (s_instance == this)
        s_instance = nullptr;
    m_watchdog->stop();
    BackgroundHostCallbacks::setUp(m_messenger, nullptr);
    stopServingAuth(m_authServing);
    deleteLater();
}

void BackgroundController::setStatus(BackgroundStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    qCInfo(lcBackground).noquote() << "Background status:" << backgroundStatusName(status);
    emit statusChanged(status);
}

void BackgroundController::afterOpening()
{
    qCInfo(lcBackground) << "Background service is opened";
    setStatus(BackgroundStatus::Opened);
}

void BackgroundController::afterClosing()
{
    qCInfo(lcBackground) << "Background service is closed";
    setStatus(BackgroundStatus::Closed);
}

void BackgroundController::checkQuietly()
{
    auto ask = [](QPointer<BackgroundController> self) -> QCoro::Task<> {
        try {
            co_await self->isOpen();
        } catch (...) {
            // The status already says closed; nobody waits for this answer.
        }
    };
    auto running = ask(this);
    Q_UNUSED(running);
}

QCoro::Task<bool> BackgroundController::isOpen()
{
    QPointer<BackgroundController> self(this);
    BackgroundHostApi api = m_api;
    std::exception_ptr failure;
    std::optional<bool> open;
    try {
        const BooleanValue answer = co_await api.isOpen();
        if (!answer.value)
            throw BackgroundStateException("Service status is unknown.");
        open = *answer.value;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->setStatus(open.value_or(false) ? BackgroundStatus::Opened : BackgroundStatus::Closed);
    if (failure)
        std::rethrow_exception(failure);
    co_return *open;
}

QCoro::Task<> BackgroundController::enablePoll()
{
    BackgroundHostApi api = m_api;
    const BooleanValue enabled{true};
    co_await api.enablePoll(enabled);
}

QCoro::Task<> BackgroundController::disablePoll()
{
    BackgroundHostApi api = m_api;
    const BooleanValue enabled{false};
    co_await api.enablePoll(enabled);
}

} // namespace quelt::background
