/*
 * Feeds a QML screen with the task list of a shared service and turns taps into signals or a room
 * launch. Dependencies come through the Services constructor or, once QML has completed the
 * component, from the resolver; both paths end in start(), which connects to the service, starts
 * the reload timer and takes a first snapshot. From then on the service's change signal brings its
 * state into cached members, and listeners hear only of what differs. dispose() ends this for
 * good, and the slots check its flag.
 */
#include "OrvaneTasksModel.h"

#include "Address.h"
#include "AuthManager.h"
#include "Clock.h"
#include "ILaunchUrlManager.h"
#include "LinkSettings.h"
#include "OrvaneService.h"
#include "ResolverScope.h"
#include "ServerPresets.h"

#include <QSettings>
#include <QUrl>
#include <QVariantMap>

namespace quelt::orvane {

namespace {

// Room ids and server names stay readable; whatever would end or split the
// link is encoded, the alias's "#" too: a second "#" is not allowed in the
// link's fragment.
QString component(const QString &value)
{
    // The second argument lists what stays as it is: "#talks:q.org" becomes "%23talks:q.org".
    return QString::fromUtf8(QUrl::toPercentEncoding(value, QByteArrayLiteral("!@:-._~")));
}

const QString kRezivRoomIdKey = QStringLiteral("orvane_reziv_room_id");
const QString kRezivRoomIdDefault = QStringLiteral("RezivIzediru");

} // namespace

OrvaneRoomLinks OrvaneRoomLinks::make(const QString &webAppBase, const QString &productServer,
                                      const QString &questServer, const QString &rezivRoomId)
{
    OrvaneRoomLinks links;
    links.room1 = webAppBase + component(QStringLiteral("#talks:") + productServer);
    links.room2 = webAppBase + component(QStringLiteral("#stream:") + productServer);
    // For the id "abc" and the server "q.org" this adds "!abc:q.org?via=q.org" to the base. The
    // "?via=" is joined on outside component(), which would escape its "?" and "=".
    links.room3 = webAppBase + component(QLatin1Char('!') + rezivRoomId + QLatin1Char(':') + questServer) +
                  QStringLiteral("?via=") + component(questServer);
    return links;
}

QString OrvaneRoomLinks::forType(OrvaneQuestType type) const
{
    switch (type) {
    case OrvaneQuestType::room1: return room1;
    case OrvaneQuestType::room2: return room2;
    case OrvaneQuestType::room3: return room3;
    // Wallet and participant tasks have no room, so their link is empty.
    default: return {};
    }
}

QString shortAddress(const QString &address) { return walletcore::Address(address).toEllipseString(); }

OrvaneTasksModel::OrvaneTasksModel(QObject *parent) : QObject(parent) {}

OrvaneTasksModel::OrvaneTasksModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    start();
}

OrvaneTasksModel::~OrvaneTasksModel() { dispose(); }

void OrvaneTasksModel::componentComplete()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver || m_started)
        return;
    Services services;
    services.service = resolver->resolveOrNull<OrvaneService>();
    auto launcher = resolver->resolveOrNull<ILaunchUrlManager>();
    auto clock = resolver->resolveOrNull<Clock>();
    auto preferences = resolver->resolveOrNull<QSettings>();
    auto auth = resolver->resolveOrNull<AuthManager>();
    // Services holds the clock as a bare pointer, so shared ownership is kept here. m_held is
    // declared before m_timer, which makes the timer go first on destruction, while its clock
    // still exists.
    m_held.insert(m_held.end(), {clock, auth});
    // The launcher is captured by value so that tap() can still call a copy of this function once
    // the model is gone.
    services.launch = [launcher](QString link) {
        if (!launcher)
            return;
        auto launching = launcher->launch(std::move(link), true);
        Q_UNUSED(launching);
    };
    services.clock = clock ? clock.get() : &Clock::system();
    const LinkSettings linkSettings = preferences ? LinkSettings::fromPreferences(*preferences) : LinkSettings();
    const ServerPresetSettings presets =
        preferences ? ServerPresetSettings::fromPreferences(*preferences) : ServerPresetSettings();
    QString questServer = auth ? auth->questServiceHost() : QString();
    if (questServer.isEmpty())
        questServer = presets.orvaneDomain;
    // Trimming makes a value of blanks only count as unset, so the default applies.
    QString rezivRoomId = preferences ? preferences->value(kRezivRoomIdKey).toString().trimmed() : QString();
    if (rezivRoomId.isEmpty())
        rezivRoomId = kRezivRoomIdDefault;
    services.links = OrvaneRoomLinks::make(linkSettings.webInviteAddress, presets.queltChatDomain, questServer,
                                           rezivRoomId);
    m_services = std::move(services);
    start();
}

void OrvaneTasksModel::start()
{
    // Without a service or a clock m_started stays false, so a later call can still start the
    // model.
    if (m_started || !m_services.service || !m_services.clock)
        return;
    m_started = true;
    connect(m_services.service.get(), &OrvaneService::changed, this, &OrvaneTasksModel::onServiceChanged);
    m_timer = m_services.clock->createTimer();
    connect(m_timer.get(), &ClockTimer::timeout, this, &OrvaneTasksModel::tick);
    m_timer->start(kReloadEvery);
    // The shared service may hold tasks already; they are taken now, not at its next signal. No
    // load starts here: firstFrame() or the first tick does that.
    onServiceChanged();
}

void OrvaneTasksModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_timer)
        m_timer->stop();
    if (m_services.service)
        disconnect(m_services.service.get(), nullptr, this, nullptr);
}

void OrvaneTasksModel::onServiceChanged()
{
    if (m_disposed || !m_services.service)
        return;
    const QList<OrvaneTask> &fresh = m_services.service->tasks();
    // Comparing first spares QML a rebuild of the list when a reload brings the same tasks.
    if (fresh != m_tasks) {
        m_tasks = fresh;
        emit tasksChanged();
    }
    const bool loading = m_services.service->isLoading();
    if (loading != m_loading) {
        m_loading = loading;
        emit loadingChanged();
    }
    // A load that is still running keeps the verdict of the one before.
    if (!loading) {
        // With tasks still cached a failed load gives false here; only an empty list turns it into
        // an error. Both flags are set before the one signal they share.
        const bool failed = m_tasks.isEmpty() && m_services.service->lastLoadFailed();
        const bool missing = failed && m_services.service->questApiMissing();
        if (failed != m_hasError || missing != m_questApiMissing) {
            m_hasError = failed;
            m_questApiMissing = missing;
            emit errorChanged();
        }
    }
}

QVariantList OrvaneTasksModel::tasks() const
{
    QVariantList list;
    for (const OrvaneTask &task : m_tasks) {
        // The maps keep the order of m_tasks, since tap() takes a position in this list as its
        // index.
        list << QVariantMap{{QStringLiteral("type"), questTypeName(task.type)},
                            {QStringLiteral("status"), taskStatusName(task.status)},
                            {QStringLiteral("image"), task.image},
                            {QStringLiteral("address"), task.address.value_or(QString())},
                            {QStringLiteral("addressShort"), shortAddress(task.address.value_or(QString()))},
                            {QStringLiteral("link"), m_services.links.forType(task.type)}};
    }
    return list;
}

bool OrvaneTasksModel::loading() const { return m_loading; }

void OrvaneTasksModel::firstFrame()
{
    if (m_disposed || !m_services.service)
        return;
    auto loading = m_services.service->loadQuests();
    Q_UNUSED(loading);
}

void OrvaneTasksModel::tick()
{
    // Answers slower than the interval would otherwise let loads pile up.
    if (m_disposed || !m_services.service || m_services.service->isLoading())
        return;
    auto loading = m_services.service->loadQuests();
    Q_UNUSED(loading);
}

void OrvaneTasksModel::refresh()
{
    if (m_disposed || !m_services.service)
        return;
    auto refreshing = awaitRefresh(QPointer<OrvaneTasksModel>(this), m_services.service);
    Q_UNUSED(refreshing);
}

// Static, with both arguments held in the coroutine's frame: the service stays alive until the
// load ends, and `self` reads as null if the model is destroyed meanwhile.
QCoro::Task<> OrvaneTasksModel::awaitRefresh(QPointer<OrvaneTasksModel> self, std::shared_ptr<OrvaneService> service)
{
    co_await service->loadQuests();
    if (self && !self->m_disposed)
        emit self->refreshEnded();
}

void OrvaneTasksModel::tap(int index)
{
    if (m_disposed || index < 0 || index >= m_tasks.size())
        return;
    // A copy, as a slot run by the signals below may cause m_tasks to be replaced.
    const OrvaneTask task = m_tasks.at(index);
    if (task.status == OrvaneTaskStatus::disabled)
        return;
    switch (task.type) {
    case OrvaneQuestType::wallet:
    case OrvaneQuestType::participant:
        if (task.status == OrvaneTaskStatus::open)
            emit modalRequested(questTypeName(task.type), QString());
        return;
    case OrvaneQuestType::room1:
    case OrvaneQuestType::room2:
    case OrvaneQuestType::room3: {
        const QString link = m_services.links.forType(task.type);
        // An open room task asks for its sheet; any other status that got past the disabled check
        // leads into the room itself.
        if (task.status == OrvaneTaskStatus::open) {
            emit modalRequested(questTypeName(task.type), link);
            return;
        }
        // Going home removes this screen, and this model with it: what the
        // launch needs is taken first.
        const auto launch = m_services.launch;
        emit goHomeRequested();
        // Calling an empty std::function would throw.
        if (launch)
            launch(link);
        return;
    }
    }
}

void OrvaneTasksModel::walletModalClosed(bool result)
{
    if (!m_disposed && result)
        emit replaceRequested(QStringLiteral("wallet_screen"));
}

} // namespace quelt::orvane
