#include "ChatMainViewModel.h"

#include "AllChatsProvider.h"
#include "AuthManager.h"
#include "ChatMainTabsProvider.h"
#include "ISavedMessagesManager.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "NextSignal.h"
#include "RecommendationsProvider.h"
#include "ResolverScope.h"

#include <QCoroSignal>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChatMain, "quelt.chats.column")

namespace quelt {

ChatMainViewModel::ChatMainViewModel(QObject *parent) : QObject(parent) {}

ChatMainViewModel::ChatMainViewModel(Services services, QObject *parent) : QObject(parent)
{
    attach(std::move(services));
}

ChatMainViewModel::~ChatMainViewModel()
{
    if (m_tabs)
        m_tabs->dispose();
}

void ChatMainViewModel::componentComplete()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver) {
        qCWarning(lcChatMain) << "the chats column found no services";
        return;
    }
    Services services;
    auto matrix = resolver->resolveOrNull<Matrix>();
    auto chats = resolver->resolveOrNull<AllChatsProvider>();
    auto saved = resolver->resolveOrNull<ISavedMessagesManager>();
    auto auth = resolver->resolveOrNull<AuthManager>();
    services.hasExtension = auth && auth->isEver();
    std::shared_ptr<RecommendationsProvider> recommendations;
    if (services.hasExtension)
        recommendations = resolver->resolveOrNull<RecommendationsProvider>();
    m_held = {matrix, recommendations};
    m_chatsHeld = chats;
    m_savedHeld = saved;
    if (matrix && !matrix->clientNames().isEmpty())
        services.client = matrix->client();
    services.chats = chats.get();
    services.savedMessages = saved.get();
    services.recommendations = recommendations.get();
    attach(std::move(services));
}

void ChatMainViewModel::attach(Services services)
{
    m_services = std::move(services);
    if (m_services.hasExtension)
        m_tabs = new ChatMainTabsProvider(m_services.chats, m_services.recommendations, this);
    if (m_services.client)
        connect(m_services.client.data(), &matrix::MatrixClient::syncTroubleChanged, this,
                &ChatMainViewModel::syncTroubleChanged);
    auto started = runStartup(this);
    Q_UNUSED(started);
}

void ChatMainViewModel::setSearch(bool search)
{
    if (m_search == search)
        return;
    m_search = search;
    emit isSearchChanged();
}

void ChatMainViewModel::setDisconnected(bool disconnected)
{
    if (m_disconnected == disconnected)
        return;
    m_disconnected = disconnected;
    emit disconnectedChanged();
    emit titleKindChanged();
}

QString ChatMainViewModel::syncTrouble() const
{
    if (!m_services.client)
        return {};
    switch (m_services.client->syncTrouble()) {
    case matrix::MatrixClient::SyncTrouble::None:
        break;
    case matrix::MatrixClient::SyncTrouble::StorageFull:
        return QStringLiteral("storage_full");
    case matrix::MatrixClient::SyncTrouble::StoreDamaged:
        return QStringLiteral("store_damaged");
    case matrix::MatrixClient::SyncTrouble::AnswersUnreadable:
        return QStringLiteral("answers_unreadable");
    }
    return {};
}

QString ChatMainViewModel::titleKind() const
{
    if (m_loading)
        return QStringLiteral("loading");
    return isDisconnected() ? QStringLiteral("waiting") : QStringLiteral("chats");
}

void ChatMainViewModel::retryAtNextSync()
{
    if (!m_services.client || m_retry)
        return;
    m_retry = connect(m_services.client, &matrix::MatrixClient::synced, this, [this] {
        disconnect(m_retry);
        m_retry = {};
        auto again = runStartup(this);
        Q_UNUSED(again);
    });
}

QCoro::Task<> ChatMainViewModel::runStartup(QPointer<ChatMainViewModel> self)
{
    if (!self || self->m_running)
        co_return;
    self->m_running = true;
    bool succeeded = false;
    try {
        QPointer<matrix::MatrixClient> client = self->m_services.client;
        if (!client)
            throw std::runtime_error("no client to bring up to date");
        if (!client->areRoomsLoaded())
            co_await nextSignal(client.data(), &matrix::MatrixClient::roomsLoaded);
        if (!self || !client)
            co_return;
        client->setSyncPresence(QStringLiteral("online"));
        if (!client->hasSynced()) {
            auto next = client->expectRoomInSync(QString());
            const std::optional<std::chrono::milliseconds> noLimit;
            const bool synced = co_await next->wait(noLimit);
            if (!self)
                co_return;
            if (!synced)
                throw std::runtime_error("no first sync came");
        }
        // Each step keeps its service alive until it ends.
        const std::shared_ptr<AllChatsProvider> chatsHeld = self->m_chatsHeld;
        if (QPointer<AllChatsProvider> chats = self->m_services.chats)
            co_await chats->decryptLastItems();
        if (!self)
            co_return;
        const std::shared_ptr<ISavedMessagesManager> savedHeld = self->m_savedHeld;
        if (ISavedMessagesManager *saved = self->m_services.savedMessages)
            co_await saved->checkSavedMessagesRoom();
        succeeded = true;
    } catch (...) {
        qCWarning(lcChatMain) << "bringing the chat list up to date failed; trying again at the next sync";
    }
    if (!self)
        co_return;
    self->m_running = false;
    if (self->m_loading) {
        self->m_loading = false;
        emit self->isLoadingChanged();
        emit self->titleKindChanged();
    }
    if (!succeeded)
        self->retryAtNextSync();
    emit self->startupPassEnded(succeeded);
}

} // namespace quelt
