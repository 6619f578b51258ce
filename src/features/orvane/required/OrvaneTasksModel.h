#pragma once

#include "OrvaneQuest.h"

#include <QCoroTask>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quelt {
class Clock;
class ClockTimer;
} // namespace quelt

namespace quelt::orvane {

class OrvaneService;

// The room behind each room task, as links of the program's web app.
struct OrvaneRoomLinks {
    QString room1;
    QString room2;
    QString room3;

    // `webAppBase` ends in "/#/"; the talks and news rooms are aliases on the
    // product's server, the third room an id on the quest server, reached
    // through it.
    static OrvaneRoomLinks make(const QString &webAppBase, const QString &productServer, const QString &questServer,
                                const QString &rezivRoomId);
    QString forType(OrvaneQuestType type) const;
};

// The first characters, "..." and the last four of a long address.
QString shortAddress(const QString &address);

// The required-tasks screen: the five tasks as the service last read them,
// the reload every five seconds while the screen is open (skipped while a
// load runs), and what a tap on a task does.
class OrvaneTasksModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Maps: type, status, image, address, addressShort, link.
    Q_PROPERTY(QVariantList tasks READ tasks NOTIFY tasksChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // No tasks could be read yet and the last load failed: the screen says
    // so instead of showing an empty track (the last good tasks stay shown
    // through later failures).
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(bool questApiMissing READ questApiMissing NOTIFY errorChanged)
public:
    static constexpr std::chrono::milliseconds kReloadEvery{5000};

    struct Services {
        std::shared_ptr<OrvaneService> service;
        // Opens the room link in the program, replacing what is shown.
        std::function<void(QString link)> launch;
        Clock *clock = nullptr;
        OrvaneRoomLinks links;
    };

    explicit OrvaneTasksModel(QObject *parent = nullptr);
    OrvaneTasksModel(Services services, QObject *parent = nullptr);
    ~OrvaneTasksModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QVariantList tasks() const;
    bool loading() const;
    bool hasError() const { return m_hasError; }
    bool questApiMissing() const { return m_questApiMissing; }

    // After the first frame: a load whatever runs already.
    Q_INVOKABLE void firstFrame();
    // Pull to refresh; refreshEnded follows when that load has ended.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void tap(int index);
    // The create-wallet sheet closed with `result` (true: go to the wallet).
    Q_INVOKABLE void walletModalClosed(bool result);
    Q_INVOKABLE void dispose();

signals:
    void tasksChanged();
    void loadingChanged();
    void errorChanged();
    void refreshEnded();
    // "wallet", "participant", "room1", "room2" or "room3", with the room's
    // link for the room sheets.
    void modalRequested(const QString &kind, const QString &link);
    void replaceRequested(const QString &route);
    void goHomeRequested();

private:
    void start();
    void onServiceChanged();
    void tick();
    static QCoro::Task<> awaitRefresh(QPointer<OrvaneTasksModel> self, std::shared_ptr<OrvaneService> service);

    Services m_services;
    std::vector<std::shared_ptr<void>> m_held;
    std::unique_ptr<ClockTimer> m_timer;
    QList<OrvaneTask> m_tasks;
    bool m_loading = false;
    bool m_hasError = false;
    bool m_questApiMissing = false;
    bool m_started = false;
    bool m_disposed = false;
};

} // namespace quelt::orvane
