#include "NtpService.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quelt::kestrom {

namespace {
Q_LOGGING_CATEGORY(lcNtp, "quelt.wallet.ntp")
}

NtpService::NtpService(AppLifecycleService &lifecycle, std::shared_ptr<INtpClient> client, Clock &clock,
                       QObject *parent)
    : QObject(parent), m_lifecycle(lifecycle), m_client(std::move(client)), m_clock(clock)
{
}

NtpService::~NtpService() = default;

QCoro::Task<void> NtpService::init()
{
    if (m_running)
        co_return;
    qCInfo(lcNtp) << "Starting periodic updates";
    m_running = true;
    updateDetached();
    scheduleNext();
    m_lifecycle.stateStream().subscribe(&m_listening, [this](const std::optional<AppLifecycleState> &state) {
        onLifecycle(state);
    });
    onLifecycle(m_lifecycle.stateStream().value());
}

void NtpService::onLifecycle(const std::optional<AppLifecycleState> &state)
{
    if (state != AppLifecycleState::resumed)
        return;
    auto delay = m_clock.createTimer();
    delay->setSingleShot(true);
    ClockTimer *raw = delay.get();
    connect(raw, &ClockTimer::timeout, this, [this, raw] {
        qCInfo(lcNtp) << "App resumed, updating offset...";
        updateDetached();
        // The timer goes once its signal has returned.
        for (auto it = m_resumeDelays.begin(); it != m_resumeDelays.end(); ++it) {
            if (it->get() == raw) {
                it->release()->deleteLater();
                m_resumeDelays.erase(it);
                break;
            }
        }
    });
    raw->start(kResumeDelay);
    m_resumeDelays.push_back(std::move(delay));
}

void NtpService::scheduleNext()
{
    if (m_timer)
        m_timer->stop();
    else {
        m_timer = m_clock.createTimer();
        m_timer->setSingleShot(true);
        connect(m_timer.get(), &ClockTimer::timeout, this, [this] {
            if (!m_running)
                return;
            updateDetached();
            scheduleNext();
        });
    }
    m_timer->start(kPeriod);
}

void NtpService::updateDetached() { measure(this, m_client); }

QCoro::Task<void> NtpService::update() { co_await measure(this, m_client); }

QCoro::Task<void> NtpService::measure(QPointer<NtpService> self, std::shared_ptr<INtpClient> client)
{
    qCDebug(lcNtp) << "Updating offset...";
    try {
        const qint64 offset = co_await client->getNtpOffset();
        if (!self)
            co_return;
        self->m_offset.add(std::chrono::milliseconds(offset));
        qCInfo(lcNtp) << "...offset updated:" << offset << "ms";
    } catch (const std::exception &error) {
        qCWarning(lcNtp) << "...failed to update offset:" << error.what();
    } catch (...) {
        qCWarning(lcNtp) << "...failed to update offset";
    }
}

QDateTime NtpService::now() const { return m_clock.now().addMSecs(m_offset.value().count()); }

} // namespace quelt::kestrom
