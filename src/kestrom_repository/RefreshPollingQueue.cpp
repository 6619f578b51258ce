#include "RefreshPollingQueue.h"

#include <QLoggingCategory>

#include <QCoroSignal>

#include <utility>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcPolling, "quelt.wallet.polling")

QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

namespace {

QCoro::Task<void> waitFor(std::shared_ptr<RefreshCompletion> completion, Clock *clock)
{
    if (!completion) {
        co_await clock->sleep(std::chrono::milliseconds(0)); // a later turn
        co_return;
    }
    if (!completion->isDone())
        co_await qCoro(completion.get(), &RefreshCompletion::finished);
    if (completion->failure())
        std::rethrow_exception(completion->failure()->error);
}

} // namespace

void RefreshCompletion::complete(const std::optional<RefreshFailure> &failure)
{
    if (m_done)
        return;
    m_done = true;
    m_failure = failure;
    emit finished();
}

RefreshPollingQueue::RefreshPollingQueue(IRefreshing &refresher, std::chrono::milliseconds refreshInterval,
                                         bool stopOnError, Clock &clock, CompletedCallback onRefreshCompleted,
                                         QObject *parent)
    : QObject(parent), m_refresher(refresher), m_interval(refreshInterval), m_stopOnError(stopOnError),
      m_clock(clock), m_onRefreshCompleted(std::move(onRefreshCompleted))
{
}

RefreshPollingQueue::~RefreshPollingQueue()
{
    if (!m_beginTimer)
        return;
    // Dropped before it began: no coroutine exists for it yet.
    m_beginTimer.reset();
    if (const auto completion = std::exchange(m_inFlight, nullptr))
        completion->complete(std::nullopt);
}

void RefreshPollingQueue::start(bool refreshImmediately)
{
    if (m_running)
        return;
    m_running = true;
    if (refreshImmediately)
        requestRefresh();
    else
        createTimer();
}

void RefreshPollingQueue::stop()
{
    cancelTimer();
    m_running = false;
    m_paused = false;
}

void RefreshPollingQueue::pause()
{
    cancelTimer();
    m_running = false;
    m_paused = true;
}

void RefreshPollingQueue::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    start(true);
}

QCoro::Task<void> RefreshPollingQueue::currentRefresh() { return waitFor(m_inFlight, &m_clock); }

void RefreshPollingQueue::cancelTimer()
{
    if (m_timer) {
        m_timer->stop();
        m_timer.reset();
    }
}

void RefreshPollingQueue::createTimer()
{
    if (!m_running)
        return;
    cancelTimer();
    m_timer = m_clock.createTimer();
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &ClockTimer::timeout, this, &RefreshPollingQueue::requestRefresh);
    m_timer->start(m_interval);
}

void RefreshPollingQueue::requestRefresh()
{
    cancelTimer();
    if (!m_running || isRefreshing())
        return;
    qCInfo(lcPolling).noquote() << "Refresh" << m_refresher.refreshDescription() << "started!";
    m_inFlight = std::make_shared<RefreshCompletion>();
    // It begins in a later turn, on a timer the queue owns: a queue that
    // goes first takes the request with it.
    m_beginTimer = m_clock.createTimer();
    m_beginTimer->setSingleShot(true);
    connect(m_beginTimer.get(), &ClockTimer::timeout, this, &RefreshPollingQueue::beginRefresh);
    m_beginTimer->start(std::chrono::milliseconds(0));
}

void RefreshPollingQueue::beginRefresh()
{
    m_beginTimer.reset();
    makeRefresh(QPointer<RefreshPollingQueue>(this), &m_refresher, m_inFlight);
}

QCoro::Task<void> RefreshPollingQueue::makeRefresh(QPointer<RefreshPollingQueue> queue, IRefreshing *refresher,
                                                   std::shared_ptr<RefreshCompletion> completion)
{
    std::optional<RefreshFailure> failure;
    try {
        co_await refresher->refresh();
    } catch (...) {
        const auto error = std::current_exception();
        failure = RefreshFailure{error, failureText(error)};
    }
    if (!queue) {
        completion->complete(failure); // waiters still learn the outcome
        co_return;
    }
    queue->finishRefresh(failure);
}

void RefreshPollingQueue::finishRefresh(const std::optional<RefreshFailure> &failure)
{
    const std::shared_ptr<RefreshCompletion> completion = m_inFlight;
    const QPointer<RefreshPollingQueue> self(this);
    if (failure) {
        qCCritical(lcPolling).noquote() << "Refresh" << m_refresher.refreshDescription() << "failed!"
                                        << failure->message;
        if (m_stopOnError)
            stop();
        completion->complete(failure);
        if (m_onRefreshCompleted) {
            try {
                m_onRefreshCompleted(failure);
            } catch (...) {
                // Dropped: a failing listener reaches no caller.
            }
        }
    } else {
        completion->complete(std::nullopt);
        if (m_onRefreshCompleted) {
            try {
                m_onRefreshCompleted(std::nullopt);
            } catch (...) {
                if (!self)
                    return;
                qCCritical(lcPolling).noquote() << "Refresh" << m_refresher.refreshDescription() << "failed!"
                                                << failureText(std::current_exception());
                if (m_stopOnError)
                    stop();
            }
        }
    }
    if (!self)
        return; // a listener destroyed the queue
    m_inFlight.reset();
    createTimer();
}

} // namespace quelt::kestrom
