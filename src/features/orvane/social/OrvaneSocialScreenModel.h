#pragma once

#include "OrvaneSocialEpoch.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quelt {
class Clock;
class ClockTimer;
} // namespace quelt

namespace quelt::orvane {

class IOrvaneSocialService;
class OrvaneSocialProvider;

// What a row shows of a Matrix room the user has.
struct OrvaneRoomFacts {
    QString title;
    // A thumbnail address, or empty for the title's initial.
    QString avatarUrl;
};

// The Rooms Tracker: the epochs as chips, the chosen epoch's countdown or
// period and its Doruv, its quest rooms as active and completed rows, and
// the way into a room. It owns its epochs provider; disposing the model
// disposes the provider and stops every timer.
//
// Every finished load chooses the running epoch again (else the first),
// also after the user chose another: the list may have changed under the
// choice. The countdown reads the clock at every tick, so it keeps to the
// end date whatever the timer's own drift or a sleep of the machine.
class OrvaneSocialScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    // The error is the server's lack of quests, not a failure to retry.
    Q_PROPERTY(bool questApiMissing READ questApiMissing NOTIFY stateChanged)
    // Maps: id, label, points, selected.
    Q_PROPERTY(QVariantList epochs READ epochs NOTIFY selectionChanged)
    Q_PROPERTY(bool showChips READ showChips NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedCompleted READ selectedCompleted NOTIFY selectionChanged)
    Q_PROPERTY(QString points READ points NOTIFY selectionChanged)
    // The period of a completed epoch, else the live countdown.
    Q_PROPERTY(QString pill READ pill NOTIFY pillChanged)
    // Maps: id, roomId, title, avatarUrl, dateLine, points, completed.
    Q_PROPERTY(QVariantList activeRooms READ activeRooms NOTIFY roomsChanged)
    Q_PROPERTY(QVariantList completedRooms READ completedRooms NOTIFY roomsChanged)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY roomsChanged)
public:
    static constexpr std::chrono::milliseconds kCountdownTick{1000};

    struct Services {
        std::shared_ptr<IOrvaneSocialService> service;
        Clock *clock = nullptr;
        // The user's Matrix room of that id, if they have it.
        std::function<std::optional<OrvaneRoomFacts>(const QString &roomId)> lookUp;
        // Opens the room: a room the user has (`known`) as it is, any other
        // by id, joining it. Ends when the navigation has ended.
        std::function<QCoro::Task<>(QString roomId, bool known)> navigate;
        // The catalog's language for dates; the default locale's unless set.
        std::function<QString()> language;
        // Where failed loads are printed; the provider's log unless set.
        std::function<void(const QString &)> print;
    };

    explicit OrvaneSocialScreenModel(QObject *parent = nullptr);
    OrvaneSocialScreenModel(Services services, QObject *parent = nullptr);
    ~OrvaneSocialScreenModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool loading() const { return m_loading; }
    bool hasError() const { return m_hasError; }
    bool questApiMissing() const { return m_questApiMissing; }
    QVariantList epochs() const;
    bool showChips() const;
    bool hasSelection() const { return m_selected.has_value(); }
    bool selectedCompleted() const { return m_selected && m_selected->completed; }
    QString points() const;
    QString pill() const { return m_pill; }
    QVariantList activeRooms() const { return m_active; }
    QVariantList completedRooms() const { return m_completed; }
    bool showEmpty() const;

    Q_INVOKABLE void selectEpoch(qint64 id);
    // Retry and pull to refresh; refreshEnded follows when that load ended.
    Q_INVOKABLE void refresh();
    // A tap on a room row: home first, then into the room. A second tap while
    // that runs does nothing.
    Q_INVOKABLE void openRoom(qint64 questRoomId);
    // Builds the room sections again against the current time.
    Q_INVOKABLE void rebuildRooms();
    Q_INVOKABLE void dispose();

    const std::optional<OrvaneSocialEpoch> &selectedEpoch() const { return m_selected; }
    OrvaneSocialProvider *provider() const { return m_provider.get(); }
    bool isNavigating() const { return *m_navigating; }

signals:
    void stateChanged();
    void selectionChanged();
    void pillChanged();
    void roomsChanged();
    void refreshEnded();
    void goHomeRequested();

private:
    struct Pair {
        OrvaneSocialRoom socialRoom;
        std::optional<OrvaneRoomFacts> room;
    };

    void start();
    void onProviderChanged();
    void select(std::optional<OrvaneSocialEpoch> epoch);
    void startCountdown();
    void tick();
    QString language() const;
    static QCoro::Task<> awaitRefresh(QPointer<OrvaneSocialScreenModel> self,
                                      std::shared_ptr<OrvaneSocialProvider> provider);
    static QCoro::Task<> runNavigation(std::function<QCoro::Task<>(QString, bool)> navigate, QString roomId,
                                       bool known, std::shared_ptr<bool> navigating);

    Services m_services;
    std::vector<std::shared_ptr<void>> m_held;
    std::shared_ptr<OrvaneSocialProvider> m_provider;
    std::unique_ptr<ClockTimer> m_countdown;
    bool m_loading = true;
    bool m_hasError = false;
    bool m_questApiMissing = false;
    std::optional<OrvaneSocialEpoch> m_selected;
    QList<Pair> m_rooms;
    QVariantList m_active;
    QVariantList m_completed;
    // What a row computed of its Matrix room, kept while a room of that id
    // stays in the same section.
    QHash<QString, std::optional<OrvaneRoomFacts>> m_rowFacts;
    QString m_pill;
    std::shared_ptr<bool> m_navigating = std::make_shared<bool>(false);
    bool m_started = false;
    bool m_disposed = false;
};

} // namespace quelt::orvane
