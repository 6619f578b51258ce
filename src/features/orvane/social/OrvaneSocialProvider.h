#pragma once

#include "OrvaneSocialEpoch.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class Clock;
class ClockTimer;
} // namespace quelt

namespace quelt::orvane {

class IOrvaneSocialService;

// The social epochs of one Rooms Tracker screen: the list newest start
// first, whether a load runs or the last one failed, and a reload at the
// moment the next running epoch or room ends, so finished ones move on by
// themselves. Owned by the screen and disposed with it. UI thread only.
//
// Loads may overlap (retry, pull, the timer). Each is numbered: the answer
// of a load older than the one whose outcome is shown changes nothing, and
// `isLoading` stays set until the last running load has ended. A failed load
// keeps the epochs shown.
class OrvaneSocialProvider : public QObject {
    Q_OBJECT
public:
    // The longest single wait of the reload timer: a timer interval cannot
    // hold a far end date (about 24.8 days overflow it), and a wait cut into
    // pieces that each look at the clock again is not thrown off when the
    // machine sleeps.
    static constexpr std::chrono::milliseconds kMaxTimerWait{15 * 60 * 1000};

    struct Options {
        // Where failed loads are printed; the debug log unless set.
        std::function<void(const QString &)> print;
        bool loadAtStart = true;
    };

    // `clock` outlives the provider.
    OrvaneSocialProvider(std::shared_ptr<IOrvaneSocialService> service, Clock &clock, QObject *parent = nullptr);
    OrvaneSocialProvider(std::shared_ptr<IOrvaneSocialService> service, Clock &clock, Options options,
                         QObject *parent = nullptr);
    ~OrvaneSocialProvider() override;

    const QList<OrvaneSocialEpoch> &epochs() const { return m_epochs; }
    bool isLoading() const { return m_running > 0; }
    bool hasError() const { return m_hasError; }
    // The last load failed because the homeserver has no quest API.
    bool questApiMissing() const { return m_questApiMissing; }

    // Ends when this load has ended; never fails.
    QCoro::Task<> load();

    // No notification, timer or late answer has any effect afterwards.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // When the automatic reload is due; nothing while no timer is armed.
    std::optional<QDateTime> reloadAt() const { return m_reloadAt; }

    // The earliest end date after `now` among the started, not completed
    // epochs and their started, not completed rooms; nothing when none runs.
    static std::optional<QDateTime> nextReload(const QList<OrvaneSocialEpoch> &epochs, const QDateTime &now);
    // Newest start first; equal starts in the reverse of the server's order.
    static void order(QList<OrvaneSocialEpoch> &epochs);

signals:
    void changed();

private:
    static QCoro::Task<> runLoad(QPointer<OrvaneSocialProvider> self, std::shared_ptr<IOrvaneSocialService> service,
                                 quint64 sequence);
    void setReloadTimer();
    void armTimer();
    void onTimer();
    void print(const QString &line) const;

    std::shared_ptr<IOrvaneSocialService> m_service;
    Clock &m_clock;
    Options m_options;
    QList<OrvaneSocialEpoch> m_epochs;
    std::unique_ptr<ClockTimer> m_timer;
    std::optional<QDateTime> m_reloadAt;
    quint64 m_nextSequence = 0;
    quint64 m_shownSequence = 0;
    int m_running = 0;
    bool m_hasError = false;
    bool m_questApiMissing = false;
    bool m_disposed = false;
};

} // namespace quelt::orvane
