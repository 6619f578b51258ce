/*
 * Keeps a list of epochs current: it loads them from a service and loads again when the nearest
 * running epoch or room ends. load() numbers each request and hands it to runLoad(), a coroutine
 * that may outlive the provider and applies only an answer newer than the one shown. A success
 * replaces the list and sets the single-shot timer, whose timeout leads back to load(); a failure
 * leaves the list and the timer as they are. dispose() stops the cycle, and answers still under
 * way are then dropped.
 */
#include "OrvaneSocialProvider.h"

#include "Clock.h"
#include "OrvaneSocialService.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcOrvaneSocial, "quelt.orvane.social", QtInfoMsg)

namespace quelt::orvane {

OrvaneSocialProvider::OrvaneSocialProvider(std::shared_ptr<IOrvaneSocialService> service, Clock &clock,
                                           QObject *parent)
    : OrvaneSocialProvider(std::move(service), clock, Options{}, parent)
{
}

OrvaneSocialProvider::OrvaneSocialProvider(std::shared_ptr<IOrvaneSocialService> service, Clock &clock,
                                           Options options, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_clock(clock), m_options(std::move(options))
{
    // Made before the load: a service that answers without suspending reaches setReloadTimer()
    // inside this constructor.
    m_timer = m_clock.createTimer();
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &ClockTimer::timeout, this, &OrvaneSocialProvider::onTimer);
    if (m_options.loadAtStart) {
        auto loading = load();
        Q_UNUSED(loading);
    }
}

OrvaneSocialProvider::~OrvaneSocialProvider() { dispose(); }

void OrvaneSocialProvider::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_timer->stop();
    m_reloadAt.reset();
}

void OrvaneSocialProvider::print(const QString &line) const
{
    if (m_options.print)
        m_options.print(line);
    else
        qCInfo(lcOrvaneSocial).noquote() << line;
}

void OrvaneSocialProvider::order(QList<OrvaneSocialEpoch> &epochs)
{
    std::stable_sort(epochs.begin(), epochs.end(),
                     [](const OrvaneSocialEpoch &a, const OrvaneSocialEpoch &b) { return a.startDate < b.startDate; });
    // Newest first, and among equal starts the server's later one first: starts 1, 5a, 5b become
    // 5b, 5a, 1.
    std::reverse(epochs.begin(), epochs.end());
}

std::optional<QDateTime> OrvaneSocialProvider::nextReload(const QList<OrvaneSocialEpoch> &epochs,
                                                          const QDateTime &now)
{
    // The earliest of all running ends: a reload later than any of them
    // would leave that epoch or room shown as running after it ended.
    std::optional<QDateTime> next;
    const auto consider = [&](const QDateTime &end) {
        // At 12:00, ends of 12:00, 12:30 and 12:10 give 12:10. An end at `now` is left out, or it
        // would arm a zero wait.
        if (end > now && (!next || end < *next))
            next = end;
    };
    for (const OrvaneSocialEpoch &epoch : epochs) {
        if (epoch.started && !epoch.completed)
            consider(epoch.endDate);
        // Rooms count even when their epoch is completed or not started.
        for (const OrvaneSocialRoom &room : epoch.rooms) {
            if (room.started && !room.completed && room.endDate)
                consider(*room.endDate);
        }
    }
    return next;
}

QCoro::Task<> OrvaneSocialProvider::load()
{
    if (m_disposed)
        co_return;
    const quint64 sequence = ++m_nextSequence;
    ++m_running;
    m_hasError = false;
    emit changed();
    // Nothing of this object may be used after this await, as it may be destroyed by then.
    co_await runLoad(QPointer<OrvaneSocialProvider>(this), m_service, sequence);
}

QCoro::Task<> OrvaneSocialProvider::runLoad(QPointer<OrvaneSocialProvider> self,
                                            std::shared_ptr<IOrvaneSocialService> service, quint64 sequence)
{
    std::optional<QList<OrvaneSocialEpoch>> fresh;
    QString failure;
    bool missing = false;
    try {
        fresh = co_await service->epochs();
    } catch (const QuestApiMissingError &error) {
        failure = QString::fromUtf8(error.what());
        missing = true;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    --self->m_running;
    if (self->m_disposed)
        co_return;
    // If load 2 answers before load 1, the shown number is 2 and load 1 is dropped, even when 2
    // failed and 1 succeeded.
    if (sequence > self->m_shownSequence) {
        self->m_shownSequence = sequence;
        if (fresh) {
            order(*fresh);
            self->m_epochs = std::move(*fresh);
            self->setReloadTimer();
            // An older overlapping load may have failed since load() cleared this.
            self->m_hasError = false;
            self->m_questApiMissing = false;
        } else {
            self->print(QStringLiteral("Social epochs error: ") + failure);
            self->m_hasError = true;
            self->m_questApiMissing = missing;
        }
    }
    emit self->changed();
}

void OrvaneSocialProvider::setReloadTimer()
{
    const std::optional<QDateTime> next = nextReload(m_epochs, m_clock.now());
    // Without a running end the timer of an earlier load stays armed.
    if (!next)
        return;
    m_reloadAt = next;
    armTimer();
}

void OrvaneSocialProvider::armTimer()
{
    m_timer->stop();
    if (!m_reloadAt)
        return;
    const qint64 left = m_clock.now().msecsTo(*m_reloadAt);
    // An end already past fires at once; one beyond kMaxTimerWait is waited for in stretches, with
    // onTimer() arming the next.
    const std::chrono::milliseconds wait{std::clamp<qint64>(left, 0, kMaxTimerWait.count())};
    m_timer->start(wait);
}

void OrvaneSocialProvider::onTimer()
{
    if (m_disposed || !m_reloadAt)
        return;
    if (m_clock.now() < *m_reloadAt) {
        armTimer();
        return;
    }
    m_reloadAt.reset();
    auto loading = load();
    Q_UNUSED(loading);
}

} // namespace quelt::orvane
