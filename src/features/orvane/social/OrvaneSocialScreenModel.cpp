/*
 * Turns the provider's epoch list into what the screen binds to: the chosen epoch, its countdown
 * or period text, and its rooms as active and completed rows. The model starts once, from given
 * services or from those found when QML completes the component, and then follows the provider's
 * changed signal. When a load ends, onProviderChanged picks an epoch and passes it to select,
 * which pairs its rooms with the user's Matrix rooms, restarts the countdown and rebuilds the
 * rows. A tap by the user on an epoch enters at select too. Coroutines that may outlast the model
 * hold their own copies or a QPointer, and dispose cuts the provider off.
 */
#include "OrvaneSocialScreenModel.h"

#include "ChatsNavigationRepository.h"
#include "Clock.h"
#include "HttpTransport.h"
#include "Intl.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixQueltLocalizations.h"
#include "MatrixUriExt.h"
#include "OrvaneSocialFormat.h"
#include "OrvaneSocialProvider.h"
#include "OrvaneSocialService.h"
#include "ResolverScope.h"
#include "Room.h"

#include <QVariantMap>

namespace quelt::orvane {

namespace {

constexpr int kAvatarSide = 176;

// What a row shows of the user's room: a direct chat by its partner's name,
// any other room by its display name; a picture only where the room has one
// (a group's own avatar state, a direct chat's partner).
std::optional<OrvaneRoomFacts> roomFacts(QPointer<matrix::MatrixClient> client, const QString &roomId)
{
    // The client is held weakly, so a lookup after it has gone gives nothing, the same answer as
    // for a room the user does not have.
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room)
        return std::nullopt;
    OrvaneRoomFacts facts;
    const QString partner = client->directChatPartner(roomId);
    if (!partner.isEmpty())
        facts.title = MatrixQueltLocalizations::memberDisplayName(room, partner);
    else
        facts.title = MatrixQueltLocalizations::roomDisplayName(*room, client->userId(), QString());
    QString avatar;
    // Without an avatar event of the room's own the address stays empty, which lets the partner's
    // picture below take its place in a direct chat.
    if (room->stateEvent(QStringLiteral("m.room.avatar")))
        avatar = room->avatarUrl();
    if (avatar.isEmpty() && !partner.isEmpty()) {
        if (const auto member = room->member(partner))
            avatar = member->avatarUrl;
    }
    if (!avatar.isEmpty()) {
        const QUrl thumbnail =
            MatrixUriExt::getThumbnailUriV1(QUrl(avatar), client->cachedMediaEndpoints(), kAvatarSide, kAvatarSide);
        // An address that yields no thumbnail leaves avatarUrl empty, so the row falls back to the
        // title's initial.
        if (!thumbnail.isEmpty())
            facts.avatarUrl = thumbnail.toString();
    }
    return facts;
}

// Plain digits without grouping in any locale: 12500 becomes "12500".
QString number(qint64 value) { return QString::number(value); }

} // namespace

OrvaneSocialScreenModel::OrvaneSocialScreenModel(QObject *parent) : QObject(parent) {}

// With the services at hand there is no need to wait for QML; m_started then keeps
// componentComplete from setting up a second provider.
OrvaneSocialScreenModel::OrvaneSocialScreenModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    start();
}

OrvaneSocialScreenModel::~OrvaneSocialScreenModel() { dispose(); }

void OrvaneSocialScreenModel::componentComplete()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver || m_started)
        return;
    auto matrix = resolver->resolveOrNull<Matrix>();
    auto navigation = resolver->resolveOrNull<ChatsNavigationRepository>();
    auto clock = resolver->resolveOrNull<Clock>();
    auto transport = resolver->resolveOrNull<matrix::IHttpTransport>();
    // Held without their types just to keep them alive: the services below carry a bare clock
    // pointer and weak pointers. m_held is declared before the provider and the countdown, so it
    // is destroyed after them and the clock outlives both.
    m_held.insert(m_held.end(), {matrix, navigation, clock});
    // The client in use when the screen opens, kept for its whole life.
    QPointer<matrix::MatrixClient> client;
    if (matrix && !matrix->clientNames().isEmpty())
        client = matrix->client();
    if (!client)
        return;
    if (!transport)
        transport = std::make_shared<matrix::QtHttpTransport>();
    Services services;
    services.clock = clock ? clock.get() : &Clock::system();
    services.service = std::make_shared<OrvaneSocialService>(client->authorizer(), transport, *services.clock);
    services.lookUp = [client](const QString &roomId) { return roomFacts(client, roomId); };
    QPointer<ChatsNavigationRepository> repository = navigation.get();
    services.navigate = [repository](QString roomId, bool known) -> QCoro::Task<> {
        // The inner lambda captures nothing and takes its state as parameters, because a coroutine
        // copies parameters into its frame, while captures stay in the lambda object, which may be
        // gone once the coroutine suspends.
        return [](QPointer<ChatsNavigationRepository> to, QString id, bool has) -> QCoro::Task<> {
            if (!to)
                co_return;
            if (has)
                co_await to->navigateToRoom(std::move(id));
            else
                co_await to->navigateToRemoteGroup(std::move(id), true);
        }(repository, std::move(roomId), known);
    };
    m_services = std::move(services);
    start();
}

void OrvaneSocialScreenModel::start()
{
    // Returning before m_started is set leaves a later start possible once the services are there.
    if (m_started || !m_services.service || !m_services.clock)
        return;
    m_started = true;
    // Must exist before the provider is connected: onProviderChanged and startCountdown use
    // m_countdown without a null check.
    m_countdown = m_services.clock->createTimer();
    connect(m_countdown.get(), &ClockTimer::timeout, this, &OrvaneSocialScreenModel::tick);
    OrvaneSocialProvider::Options options;
    options.print = m_services.print;
    options.loadAtStart = false;
    // Listening starts before the first load can end; that load is already
    // running when the listener first looks, so the screen opens on its
    // placeholders.
    m_provider = std::make_shared<OrvaneSocialProvider>(m_services.service, *m_services.clock, options);
    connect(m_provider.get(), &OrvaneSocialProvider::changed, this, &OrvaneSocialScreenModel::onProviderChanged);
    // A QCoro task runs at once and goes on when its handle is dropped, so the handle is not kept.
    auto loading = m_provider->load();
    Q_UNUSED(loading);
    // m_loading is true from construction, so while the load runs this call finds no difference
    // and returns without a signal.
    onProviderChanged();
}

// Runs from QML and again from the destructor; the second call returns at once.
void OrvaneSocialScreenModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_countdown)
        m_countdown->stop();
    if (m_provider) {
        // Comes before the provider's own dispose so that nothing it emits reaches the model. A
        // running refresh may keep the provider alive longer than this object.
        disconnect(m_provider.get(), nullptr, this, nullptr);
        m_provider->dispose();
    }
}

QString OrvaneSocialScreenModel::language() const
{
    if (m_services.language)
        return m_services.language();
    return texts::Intl::defaultLocale();
}

void OrvaneSocialScreenModel::onProviderChanged()
{
    if (m_disposed || !m_provider)
        return;
    // A signal that leaves all three flags as they were must stop here: going on would choose an
    // epoch again and overwrite the user's choice.
    if (m_provider->isLoading() == m_loading && m_provider->hasError() == m_hasError
        && m_provider->questApiMissing() == m_questApiMissing)
        return;
    m_loading = m_provider->isLoading();
    m_hasError = m_provider->hasError();
    m_questApiMissing = m_provider->questApiMissing();
    emit stateChanged();
    // During a load the old rows and pill text stay in place and just the ticking stops.
    // roomsChanged is still needed, because showEmpty depends on m_loading.
    if (m_loading) {
        m_countdown->stop();
        emit roomsChanged();
        return;
    }
    const QList<OrvaneSocialEpoch> &epochs = m_provider->epochs();
    // The first epoch that is started and not completed wins. With a future, a running and a
    // completed epoch in that order, the second is chosen; with none running, the first in the
    // list. An empty list passes nothing on, which clears the selection.
    std::optional<OrvaneSocialEpoch> chosen;
    for (const OrvaneSocialEpoch &epoch : epochs) {
        if (epoch.started && !epoch.completed) {
            chosen = epoch;
            break;
        }
    }
    if (!chosen && !epochs.isEmpty())
        chosen = epochs.first();
    select(std::move(chosen));
}

void OrvaneSocialScreenModel::selectEpoch(qint64 id)
{
    if (m_disposed || !m_provider)
        return;
    // An id that is no longer in the list changes nothing. The epoch is handed on as a copy, so a
    // later load can replace the provider's list without touching the selection.
    for (const OrvaneSocialEpoch &epoch : m_provider->epochs()) {
        if (epoch.id == id) {
            select(epoch);
            return;
        }
    }
}

// Replaces the selection and all that hangs on it. The Matrix rooms are looked up here, once per
// selection, and rebuildRooms works from those results; m_rooms must therefore be filled before it
// runs.
void OrvaneSocialScreenModel::select(std::optional<OrvaneSocialEpoch> epoch)
{
    m_selected = std::move(epoch);
    m_rooms.clear();
    if (m_selected) {
        m_rooms.reserve(m_selected->rooms.size());
        for (const OrvaneSocialRoom &room : m_selected->rooms) {
            Pair pair;
            pair.socialRoom = room;
            if (m_services.lookUp)
                pair.room = m_services.lookUp(room.roomId);
            m_rooms.append(std::move(pair));
        }
    }
    emit selectionChanged();
    startCountdown();
    rebuildRooms();
}

void OrvaneSocialScreenModel::startCountdown()
{
    m_countdown->stop();
    // Stays empty without a selection, which wipes the text of an earlier epoch.
    QString text;
    if (m_selected) {
        const QDateTime now = m_services.clock->now();
        if (m_selected->completed) {
            text = epochPeriod(m_selected->startDate, m_selected->endDate, now, language());
        } else {
            // Milliseconds are cut down to whole seconds: 90500 left shows 90 seconds, and an end
            // date already past is held at zero.
            const qint64 left = now.msecsTo(m_selected->endDate);
            text = countdownText(std::chrono::seconds(std::max<qint64>(left, 0) / 1000));
            // Below 1000 ms the text already stands at zero seconds, so ticks could not change it.
            // An epoch picked during a load gets no ticking either; the end of the load selects
            // again and starts it.
            if (left >= 1000 && !m_loading)
                m_countdown->start(kCountdownTick);
        }
    }
    if (text != m_pill) {
        m_pill = text;
        emit pillChanged();
    }
}

void OrvaneSocialScreenModel::tick()
{
    if (m_disposed || !m_selected || m_selected->completed)
        return;
    const qint64 left = m_services.clock->now().msecsTo(m_selected->endDate);
    // The timer stops in the last second, but the text is still brought up to date below, so the
    // pill ends on zero.
    if (left < 1000)
        m_countdown->stop();
    const QString text = countdownText(std::chrono::seconds(std::max<qint64>(left, 0) / 1000));
    if (text != m_pill) {
        m_pill = text;
        emit pillChanged();
    }
}

// Sorts the paired rooms into the two row lists. It may run again at any time without a new
// selection, since a room's section depends on the current time.
void OrvaneSocialScreenModel::rebuildRooms()
{
    if (m_disposed)
        return;
    m_active.clear();
    m_completed.clear();
    if (!m_selected) {
        m_rowFacts.clear();
        emit roomsChanged();
        return;
    }
    // One reading of the clock serves all rooms, so they are judged against the same moment.
    const QDateTime now = m_services.clock->now();
    const QString lang = language();
    QHash<QString, std::optional<OrvaneRoomFacts>> kept;
    for (const Pair &pair : std::as_const(m_rooms)) {
        const OrvaneSocialRoom &room = pair.socialRoom;
        const OrvaneRoomSection section = roomSection(room, now);
        if (section == OrvaneRoomSection::none)
            continue;
        // The section is part of the key: room 7 is "a:7" while active and "c:7" once completed.
        // Moving over thus finds no kept facts and takes those of the latest lookup.
        const QString key = (section == OrvaneRoomSection::active ? QStringLiteral("a:") : QStringLiteral("c:")) +
                            number(room.id);
        std::optional<OrvaneRoomFacts> facts;
        // Facts kept under this key win over the newer lookup, and a kept "no such room" counts as
        // found too.
        if (const auto found = m_rowFacts.constFind(key); found != m_rowFacts.cend())
            facts = *found;
        else
            facts = pair.room;
        kept.insert(key, facts);
        // A room the user has goes by its Matrix title, any other by the server's title, and by
        // its room id where the server gave none.
        const QString title = facts ? facts->title : room.title.value_or(room.roomId);
        const QVariantMap row{{QStringLiteral("id"), room.id},
                              {QStringLiteral("roomId"), room.roomId},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("avatarUrl"), facts ? facts->avatarUrl : QString()},
                              {QStringLiteral("dateLine"), roomDateLine(room, *m_selected, now, lang)},
                              {QStringLiteral("points"), number(room.points)},
                              {QStringLiteral("completed"), room.completed}};
        (section == OrvaneRoomSection::active ? m_active : m_completed).append(row);
    }
    // Swapping in the new table drops the facts of rows that are no longer shown.
    m_rowFacts = std::move(kept);
    emit roomsChanged();
}

QVariantList OrvaneSocialScreenModel::epochs() const
{
    QVariantList list;
    if (!m_provider)
        return list;
    const QList<OrvaneSocialEpoch> &epochs = m_provider->epochs();
    for (qsizetype i = 0; i < epochs.size(); ++i) {
        const OrvaneSocialEpoch &epoch = epochs.at(i);
        // An epoch without a title is labelled by its place in the list, counted from one: the
        // third becomes "3".
        list << QVariantMap{{QStringLiteral("id"), epoch.id},
                            {QStringLiteral("label"), epoch.title.value_or(number(i + 1))},
                            {QStringLiteral("points"), number(epoch.totalPoints)},
                            {QStringLiteral("selected"), m_selected && m_selected->id == epoch.id}};
    }
    return list;
}

bool OrvaneSocialScreenModel::showChips() const
{
    // Once loaded, a single epoch leaves nothing to choose, so chips need at least two.
    return m_loading || (m_provider && m_provider->epochs().size() > 1);
}

QString OrvaneSocialScreenModel::points() const
{
    return m_selected ? number(m_selected->totalPoints) : QStringLiteral("0");
}

bool OrvaneSocialScreenModel::showEmpty() const
{
    return !m_loading && (m_active.isEmpty() && m_completed.isEmpty());
}

void OrvaneSocialScreenModel::refresh()
{
    if (m_disposed || !m_provider)
        return;
    auto refreshing = awaitRefresh(QPointer<OrvaneSocialScreenModel>(this), m_provider);
    Q_UNUSED(refreshing);
}

QCoro::Task<> OrvaneSocialScreenModel::awaitRefresh(QPointer<OrvaneSocialScreenModel> self,
                                                    std::shared_ptr<OrvaneSocialProvider> provider)
{
    // The shared pointer keeps the provider through the wait even if the model goes; the model
    // itself is looked at again before the signal.
    co_await provider->load();
    if (self && !self->m_disposed)
        emit self->refreshEnded();
}

void OrvaneSocialScreenModel::openRoom(qint64 questRoomId)
{
    if (m_disposed || *m_navigating)
        return;
    // The id is the quest room's own, not the Matrix room id, and it is sought among the selected
    // epoch's rooms.
    const auto found = std::find_if(m_rooms.cbegin(), m_rooms.cend(),
                                    [&](const Pair &pair) { return pair.socialRoom.id == questRoomId; });
    if (found == m_rooms.cend())
        return;
    *m_navigating = true;
    // Going home removes this screen, and this model with it: what the
    // navigation needs is taken first.
    const QString roomId = found->socialRoom.roomId;
    // Decides whether the room is opened directly or by id with a join.
    const bool known = found->room.has_value();
    const auto navigate = m_services.navigate;
    const auto navigating = m_navigating;
    emit goHomeRequested();
    auto running = runNavigation(navigate, roomId, known, navigating);
    Q_UNUSED(running);
}

QCoro::Task<> OrvaneSocialScreenModel::runNavigation(std::function<QCoro::Task<>(QString, bool)> navigate,
                                                     QString roomId, bool known, std::shared_ptr<bool> navigating)
{
    // A navigation that throws must still reach the reset at the end, or isNavigating would stay
    // true and block later taps. The flag is shared, so writing it is valid after the model has
    // gone.
    try {
        if (navigate)
            co_await navigate(std::move(roomId), known);
    } catch (...) {
        // The chats navigation reports its own failures.
    }
    *navigating = false;
}

} // namespace quelt::orvane
