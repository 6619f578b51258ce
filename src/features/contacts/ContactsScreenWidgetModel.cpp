#include "ContactsScreenWidgetModel.h"

#include "AllChatsProvider.h"
#include "ChatsNavigationRepository.h"
#include "Clock.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixUriExt.h"
#include "NetworkErrorHandler.h"
#include "ResolverScope.h"
#include "Room.h"

#include <QLoggingCategory>
#include <QVariantMap>

#include <algorithm>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcContacts, "quelt.contacts", QtWarningMsg)

namespace quelt::contacts {

namespace {

QString letterOf(const Contact &contact)
{
    const QString name = contact.name();
    return name.isEmpty() ? QString() : name.left(1).toUpper();
}

// The live sources over the signed-in account's client and chat list.
ContactsSources liveSources(QPointer<matrix::MatrixClient> client, AllChatsProvider *chats)
{
    ContactsSources sources;
    QPointer<AllChatsProvider> list(chats);
    sources.rows = [list] { return list ? list->items() : QList<ChatItemRoomModel>{}; };
    sources.participants = [client](const QString &roomId) {
        const matrix::Room *room = client ? client->room(roomId) : nullptr;
        if (!room)
            return 0;
        // From the room's summary: syncs name only the members they need.
        return int(room->joinedMemberCount() + room->invitedMemberCount());
    };
    sources.lookUp = [client](QString userId) -> QCoro::Task<std::optional<matrix::Profile>> {
        return [](QPointer<matrix::MatrixClient> c, QString id) -> QCoro::Task<std::optional<matrix::Profile>> {
            if (!c)
                co_return std::nullopt;
            try {
                co_return co_await c->getProfile(id, std::chrono::seconds(1), std::chrono::seconds(3));
            } catch (...) {
                co_return std::nullopt;
            }
        }(client, std::move(userId));
    };
    sources.directory = [client](QString term) -> QCoro::Task<matrix::UserDirectoryResult> {
        return [](QPointer<matrix::MatrixClient> c, QString t) -> QCoro::Task<matrix::UserDirectoryResult> {
            if (!c)
                throw std::runtime_error("signed out");
            co_return co_await c->searchUserDirectory(t, std::nullopt);
        }(client, std::move(term));
    };
    sources.thumbnail = [client](const QString &mxc) -> std::optional<QString> {
        if (!client)
            return std::nullopt;
        const QUrl thumb = MatrixUriExt::getThumbnailUriV1(QUrl(mxc), client->cachedMediaEndpoints(), 128, 128);
        return thumb.isEmpty() ? std::nullopt : std::optional<QString>(thumb.toString());
    };
    // Only what kind of failure it was: the search text and the ids found
    // stay out of the log and out of any report.
    sources.logError = [](std::exception_ptr error) {
        qCWarning(lcContacts) << "The user directory search failed:"
                              << int(NetworkErrorHandler::classify(error).kind);
    };
    return sources;
}

} // namespace

QList<ContactUiModel> mapToUiModels(const QList<Contact> &contacts)
{
    QList<ContactUiModel> items;
    if (contacts.isEmpty())
        return items;
    // Each name lowered once, not at every comparison.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(size_t(contacts.size()));
    for (qsizetype i = 0; i < contacts.size(); ++i)
        keys.emplace_back(contacts.at(i).name().toLower(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Contact> sorted;
    sorted.reserve(contacts.size());
    for (const auto &key : keys)
        sorted << contacts.at(key.second);
    QString previous;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const QString letter = letterOf(sorted.at(i));
        if (letter != previous)
            items << ContactUiModel{true, letter, {}, false};
        const bool last = i + 1 == sorted.size() || letterOf(sorted.at(i + 1)) != letter;
        items << ContactUiModel{false, QString(), sorted.at(i), last};
        previous = letter;
    }
    return items;
}

ContactsScreenWidgetModel::ContactsScreenWidgetModel(QObject *parent) : QObject(parent) {}

ContactsScreenWidgetModel::ContactsScreenWidgetModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    start();
}

ContactsScreenWidgetModel::~ContactsScreenWidgetModel()
{
    dispose();
}

void ContactsScreenWidgetModel::componentComplete()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver || m_started)
        return;
    auto matrix = resolver->resolveOrNull<Matrix>();
    auto chats = resolver->resolveOrNull<AllChatsProvider>();
    auto navigation = resolver->resolveOrNull<ChatsNavigationRepository>();
    auto clock = resolver->resolveOrNull<Clock>();
    m_held.insert(m_held.end(), {matrix, chats, navigation, clock});
    QPointer<matrix::MatrixClient> client;
    if (matrix && !matrix->clientNames().isEmpty())
        client = matrix->client();
    Services services;
    services.bloc = std::make_shared<ContactsBloc>(std::make_shared<ContactsRepository>(liveSources(client, chats.get())));
    QPointer<ChatsNavigationRepository> repository = navigation.get();
    services.openRoom = [repository](QString roomId) {
        if (repository)
            repository->navigateToRoom(std::move(roomId));
    };
    services.checkProfile = [client](QString userId) -> QCoro::Task<> {
        return [](QPointer<matrix::MatrixClient> c, QString id) -> QCoro::Task<> {
            if (!c)
                throw std::runtime_error("signed out");
            co_await c->getProfile(id, std::nullopt, std::chrono::seconds(3));
        }(client, std::move(userId));
    };
    services.clock = clock ? clock.get() : &Clock::system();
    m_services = std::move(services);
    start();
}

void ContactsScreenWidgetModel::start()
{
    if (m_started || !m_services.bloc || !m_services.clock)
        return;
    m_started = true;
    m_timer = m_services.clock->createTimer();
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] { search(); });
    connect(m_services.bloc.get(), &ContactsBloc::stateChanged, this, &ContactsScreenWidgetModel::onChangeBlocState);
    m_services.bloc->add(ContactsGetDirectsEvent{});
}

void ContactsScreenWidgetModel::onChangeBlocState()
{
    if (m_disposed)
        return;
    const ContactsState &state = m_services.bloc->state();
    if (std::holds_alternative<ContactsInitDataEmptyState>(state)) {
        if (!m_initEmptyData) {
            m_initEmptyData = true;
            emit initEmptyDataChanged();
        }
    } else if (std::holds_alternative<ContactsInitState>(state)) {
        m_loading = true;
        emit itemsChanged();
    } else if (const auto *data = std::get_if<ContactsDataState>(&state)) {
        m_contacts = data->contacts;
        m_items = mapToUiModels(m_contacts);
        m_loading = false;
        emit itemsChanged();
    }
}

QVariantList ContactsScreenWidgetModel::items() const
{
    QVariantList list;
    for (const auto &item : m_items) {
        if (item.isLetter) {
            list << QVariantMap{{QStringLiteral("kind"), QStringLiteral("letter")}, {QStringLiteral("letter"), item.letter}};
            continue;
        }
        list << QVariantMap{{QStringLiteral("kind"), QStringLiteral("user")},
                            {QStringLiteral("userId"), item.contact.userId},
                            {QStringLiteral("avatarUrl"), item.contact.avatarUrl.value_or(QString())},
                            {QStringLiteral("displayName"), item.contact.displayName},
                            {QStringLiteral("isLastInGroup"), item.isLastInGroup}};
    }
    return list;
}

void ContactsScreenWidgetModel::changeText(const QString &text)
{
    // Only a change of the text restarts the wait; moving the cursor does not.
    if (m_disposed || text == m_text)
        return;
    m_text = text;
    if (m_timer)
        m_timer->start(kSearchDelay);
}

void ContactsScreenWidgetModel::searchSubmit()
{
    search();
}

void ContactsScreenWidgetModel::search()
{
    if (m_disposed || !m_services.bloc)
        return;
    // Loading first: a search that answers at once (blank text, a held
    // answer) would otherwise be followed by a loading state nothing ends.
    m_loading = true;
    emit itemsChanged();
    m_services.bloc->add(ContactsSearchEvent{m_text});
}

void ContactsScreenWidgetModel::pressClose()
{
    if (m_disposed || !m_services.bloc)
        return;
    changeText(QString());
    m_services.bloc->add(ContactsResetSearchEvent{});
}

void ContactsScreenWidgetModel::pressUser(const QString &userId)
{
    if (m_disposed)
        return;
    const auto found = std::find_if(m_contacts.cbegin(), m_contacts.cend(),
                                    [&](const Contact &c) { return c.userId == userId; });
    if (found == m_contacts.cend())
        return;
    if (found->hasRoom()) {
        // Home first: going home also empties the chats pane, which would
        // close the chat again if it had opened already.
        // The page may go with the way home: nothing of it is used after.
        const QString roomId = found->roomId;
        const auto open = m_services.openRoom;
        emit goHomeRequested();
        if (open)
            open(roomId);
        return;
    }
    openWithoutRoom(this, m_services.checkProfile, userId);
}

QCoro::Task<> ContactsScreenWidgetModel::openWithoutRoom(QPointer<ContactsScreenWidgetModel> self,
                                                         std::function<QCoro::Task<>(QString)> check, QString userId)
{
    QString failure;
    try {
        if (check)
            co_await check(userId);
    } catch (...) {
        failure = NetworkErrorHandler::classify(std::current_exception()).text;
    }
    if (!self || self->m_disposed)
        co_return;
    if (!failure.isNull()) {
        emit self->errorRaised(failure);
        co_return;
    }
    emit self->openUserRequested(userId);
}

void ContactsScreenWidgetModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_timer)
        m_timer->stop();
    if (m_services.bloc) {
        disconnect(m_services.bloc.get(), nullptr, this, nullptr);
        m_services.bloc->close();
    }
}

} // namespace quelt::contacts
