/*
 * Backs the chat search with the matrix client, chat list and domain repository that open() finds
 * in the resolver scope, and opens the chat, room or user picked from the results. Until open()
 * has succeeded, openLocal and openRemoteRoom do nothing, because it sets the members they test.
 * The sources hold weak handles, so the search alone doesn't keep those services alive. The three
 * methods that open a result share m_busy: they set it, start a coroutine, and clear it in the
 * callback the coroutine runs at its end.
 */
#include "ChatsSearchHost.h"

#include "AllChatsProvider.h"
#include "ChatsNavigationRepository.h"
#include "ChatsSearchProvider.h"
#include "Clock.h"
#include "ISynapseEverRepository.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixUriExt.h"
#include "ResolverScope.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChatsSearchHost, "quelt.chat.search.host", QtWarningMsg)

namespace quelt::chat {

namespace {

// A profile cached this recently is good enough for a search result.
constexpr std::chrono::milliseconds kProfileCacheAge{1000};

// The parameters are taken by value so that they live in the coroutine's frame across the wait; a
// reference to a caller's temporary would dangle. A client that is already gone gives an empty
// list, and the search goes on with its other sources.
QCoro::Task<QList<matrix::PublicRoom>> publicRooms(QPointer<matrix::MatrixClient> client, QString term)
{
    if (!client)
        co_return {};
    matrix::PublicRoomsQuery query;
    query.searchTerm = term;
    const matrix::PublicRoomsPage page = co_await client->getPublicRooms(query);
    co_return page.chunk;
}

QCoro::Task<QList<matrix::UserDirectoryEntry>> users(QPointer<matrix::MatrixClient> client, QString term, int limit)
{
    if (!client)
        co_return {};
    const matrix::UserDirectoryResult result = co_await client->searchUserDirectory(term, limit);
    co_return result.results;
}

// Throws without a client, since an empty profile would read as a user who was found.
// ChatsSearchProvider::searchUsers catches it and goes on to the directory.
QCoro::Task<matrix::Profile> profile(QPointer<matrix::MatrixClient> client, QString userId)
{
    if (!client)
        throw std::runtime_error("no client");
    co_return co_await client->getProfile(userId, kProfileCacheAge);
}

QCoro::Task<QList<matrix::Profile>> domains(std::weak_ptr<ISynapseEverRepository> weak, QString query)
{
    // The locked pointer stays in the coroutine's frame, so the repository lives at least until
    // this search has returned.
    const auto repository = weak.lock();
    if (!repository)
        co_return {};
    co_return co_await repository->searchUserByDomain(query);
}

QCoro::Task<> navigateLocal(QPointer<ChatsSearchHost> host, std::shared_ptr<ChatsNavigationRepository> navigation,
                            ChatListRow row, std::function<void(bool)> done)
{
    co_await navigation->navigateToLocalChat(std::move(row));
    if (host)
        done(false);
}

QCoro::Task<> navigateRemote(QPointer<ChatsSearchHost> host, std::shared_ptr<ChatsNavigationRepository> navigation,
                             QString roomId, std::function<void(bool)> done)
{
    co_await navigation->navigateToRemoteGroup(std::move(roomId), false);
    if (host)
        done(false);
}

// A missing client and a failed lookup both end as done(false). That call stands outside the try
// block, so an exception from the callback isn't logged as a failed lookup.
QCoro::Task<> findUser(QPointer<ChatsSearchHost> host, QPointer<matrix::MatrixClient> client, QString userId,
                       std::function<void(bool)> done)
{
    bool found = false;
    try {
        if (client) {
            co_await client->getProfile(userId);
            found = true;
        }
    } catch (const std::exception &error) {
        qCInfo(lcChatsSearchHost) << "profile lookup failed:" << error.what();
    }
    if (host)
        done(found);
}

} // namespace

ChatsSearchHost::ChatsSearchHost(QObject *parent) : QObject(parent) {}

ChatsSearchHost::~ChatsSearchHost() = default;

// A second call after a success returns false too. The checks come before the first member is set,
// so a failed call changes nothing and can be repeated.
bool ChatsSearchHost::open()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver || m_provider)
        return false;
    const auto matrix = resolver->resolveOrNull<Matrix>();
    if (!matrix || !matrix->client())
        return false;
    m_client = matrix->client();
    // May be null: searching still works then, but openLocal and openRemoteRoom return at once.
    m_navigation = resolver->resolveOrNull<ChatsNavigationRepository>();
    const auto chats = resolver->resolveOrNull<AllChatsProvider>();
    const auto ever = resolver->resolveOrNull<ISynapseEverRepository>();

    ChatsSearchSources sources;
    std::weak_ptr<AllChatsProvider> weakChats = chats;
    sources.chats = [weakChats] {
        const auto provider = weakChats.lock();
        return provider ? provider->items() : QList<ChatItemRoomModel>();
    };
    QPointer<matrix::MatrixClient> client = m_client;
    sources.publicRooms = [client](QString term) { return publicRooms(client, std::move(term)); };
    sources.users = [client](QString term, int limit) { return users(client, std::move(term), limit); };
    sources.profile = [client](QString userId) { return profile(client, std::move(userId)); };
    // Without the repository this source stays unset, and the provider then skips its domain
    // stage.
    if (ever) {
        std::weak_ptr<ISynapseEverRepository> weakEver = ever;
        sources.domains = [weakEver](QString query) { return domains(weakEver, std::move(query)); };
    }
    sources.avatarUrl = [client](const QString &mxc) {
        if (!client)
            return QString();
        return MatrixUriExt::getThumbnailUriV1(QUrl(mxc), client->cachedMediaEndpoints(), 224, 224).toString();
    };
    m_provider = std::make_unique<ChatsSearchProvider>(std::move(sources), Clock::system());
    emit providerChanged();
    return true;
}

void ChatsSearchHost::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void ChatsSearchHost::openLocal(const QString &roomId)
{
    if (m_busy || !m_provider || !m_navigation)
        return;
    // Looks only in the provider's current local results, so an id the filter has left out does
    // nothing.
    const auto row = m_provider->localRoom(roomId);
    if (!row)
        return;
    setBusy(true);
    QPointer<ChatsSearchHost> self(this);
    navigateLocal(this, m_navigation,
                  ChatListRow{row->roomId, row->canonicalAlias, row->directPartnerId, row->isDirect,
                              row->isSavedMessages},
                  [self](bool) {
                      if (self)
                          self->setBusy(false);
                  });
}

void ChatsSearchHost::openRemoteRoom(const QString &roomId)
{
    if (m_busy || !m_navigation)
        return;
    setBusy(true);
    QPointer<ChatsSearchHost> self(this);
    navigateRemote(this, m_navigation, roomId, [self](bool) {
        if (self)
            self->setBusy(false);
    });
}

void ChatsSearchHost::openUser(const QString &userId)
{
    if (m_busy)
        return;
    // Has to come before findUser: a QCoro task starts at once, and without a client it finishes
    // inside this call, so setting the flag afterwards would leave it on.
    setBusy(true);
    QPointer<ChatsSearchHost> self(this);
    findUser(this, m_client, userId, [self, userId](bool found) {
        if (!self)
            return;
        // Cleared before the signals go out, so a handler can open something else straight away.
        self->setBusy(false);
        if (found)
            emit self->userPageRequested(userId);
        else
            emit self->userNotFound();
    });
}

} // namespace quelt::chat
