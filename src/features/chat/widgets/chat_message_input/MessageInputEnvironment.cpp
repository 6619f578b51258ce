#include "MessageInputEnvironment.h"

#include "GifDownloader.h"

#include <DraftMessageRepository.h>
#include <EmojisProvider.h>
#include <IMediaManager.h>
#include <IMediaPicker.h>
#include <LinkSettings.h>
#include <Matrix.h>
#include <MatrixUriExt.h>
#include <MatrixClient.h>
#include <Room.h>
#include <ViewModelFactories.h>

#include <QNetworkAccessManager>
#include <QSettings>

namespace quelt::chat {

namespace {

QCoro::Task<ChatSendingManager::KeptFiles> keepForSending(std::weak_ptr<ChatSendingManager> sending,
                                                          QList<AttachmentFile> files)
{
    const auto queue = sending.lock();
    if (!queue) {
        ChatSendingManager::KeptFiles asTheyAre{std::move(files)};
        co_return asTheyAre;
    }
    co_return co_await queue->keepFiles(std::move(files));
}

} // namespace

MessageInputEnvironment::MessageInputEnvironment(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
}

void MessageInputEnvironment::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        std::weak_ptr<ChatSendingManager> sending = resolver.resolveOrNull<ChatSendingManager>();
        std::weak_ptr<DraftMessageRepository> drafts = resolver.resolveOrNull<DraftMessageRepository>();
        const std::shared_ptr<EmojisProvider> emojis = resolver.resolveOrNull<EmojisProvider>();
        const std::shared_ptr<Matrix> matrix = resolver.resolveOrNull<Matrix>();
        const std::shared_ptr<QSettings> preferences = resolver.resolveOrNull<QSettings>();
        std::weak_ptr<Matrix> weakMatrix = matrix;
        // The client active now: an account switch builds the scope again.
        auto clientOf = [weakMatrix]() -> matrix::MatrixClient * {
            const auto m = weakMatrix.lock();
            return m ? m->client() : nullptr;
        };
        matrix::MatrixClient *const client = clientOf();
        const LinkSettings links = preferences ? LinkSettings::fromPreferences(*preferences) : LinkSettings();

        Parts parts;
        parts.ownUserId = client ? client->userId() : QString();
        parts.permalinkPrefix = links.webInviteAddress;
        parts.preferences = preferences;
        if (const auto media = resolver.resolveOrNull<IMediaManager>())
            parts.picker = media->picker();
        auto environment = std::make_unique<MessageInputEnvironment>(Parts());
        auto *network = new QNetworkAccessManager(environment.get());
        std::shared_ptr<GifDownloader> gifs = std::make_shared<GifDownloader>(network);
        std::weak_ptr<EmojisProvider> weakEmojis = emojis;

        parts.services = [sending, drafts, clientOf, gifs, weakEmojis](const std::optional<QString> &) {
            MessageInputServices services;
            services.send = [sending](const QString &roomId, const QString &text, ChatSendingManager::SendOptions o) {
                if (const auto queue = sending.lock())
                    queue->sendMessage(roomId, text, std::move(o));
            };
            services.queue = [sending](QString roomId, QString text,
                                       ChatSendingManager::SendOptions o) -> QCoro::Task<ChatSendingManager::Queued> {
                const auto queue = sending.lock();
                if (!queue)
                    co_return ChatSendingManager::Queued::nothing;
                co_return co_await queue->queueMessage(std::move(roomId), std::move(text), std::move(o));
            };
            services.keepFiles = [sending](QList<AttachmentFile> files) {
                return keepForSending(sending, std::move(files));
            };
            services.retryEdited = [sending](const QString &roomId, const QString &transactionId,
                                             const QString &text, std::optional<QString> html) {
                const auto queue = sending.lock();
                return queue && queue->retryEdited(roomId, transactionId, text, std::move(html));
            };
            services.loadDraft = [drafts](QString roomId) -> QCoro::Task<std::optional<QString>> {
                const auto repository = drafts.lock();
                if (!repository)
                    co_return std::nullopt;
                co_return co_await repository->getMessage(roomId);
            };
            services.saveDraft = [drafts](const QString &roomId, const QString &text) {
                if (const auto repository = drafts.lock())
                    repository->setMessage(roomId, text);
            };
            services.findEvent = [clientOf](QString roomId, QString eventId)
                -> QCoro::Task<std::optional<matrix::MatrixEvent>> {
                matrix::MatrixClient *client = clientOf();
                if (!client)
                    co_return std::nullopt;
                co_return co_await client->findEvent(roomId, eventId);
            };
            services.fetchGif = [gifs](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
                co_return co_await gifs->fetch(url);
            };
            services.uploadLimit = [clientOf]() -> QCoro::Task<std::optional<qint64>> {
                matrix::MatrixClient *client = clientOf();
                if (!client)
                    co_return std::nullopt;
                co_return co_await client->mediaUploadLimit();
            };
            services.roomEncrypted = [clientOf](const QString &roomId) {
                matrix::MatrixClient *client = clientOf();
                const matrix::Room *room = client ? client->room(roomId) : nullptr;
                return room && room->isEncrypted();
            };
            services.emojis = weakEmojis.lock().get();
            return services;
        };
        parts.members = [clientOf](const QString &roomId) {
            QList<MentionMember> members;
            matrix::MatrixClient *client = clientOf();
            const matrix::Room *room = client ? client->room(roomId) : nullptr;
            if (!room)
                return members;
            // The members the syncs named, and every one once fetched
            // (watchRoom tells when).
            client->fetchMembersInBackground(roomId);
            const matrix::MediaEndpoints media = client->cachedMediaEndpoints();
            for (const matrix::RoomMember &member : room->members(QStringLiteral("join"))) {
                // The list shows 144 by 144 thumbnails (the authenticated
                // media paths, or the legacy ones where the server has none).
                const QString avatar = member.avatarUrl.isEmpty()
                                           ? QString()
                                           : MatrixUriExt::getThumbnailUriV1(QUrl(member.avatarUrl), media, 144, 144)
                                                 .toString();
                members << MentionMember{member.userId, member.displayName, avatar};
            }
            return members;
        };
        parts.watchRoom = [clientOf](const QString &roomId, QObject *context, std::function<void()> changed) {
            matrix::MatrixClient *client = clientOf();
            if (!client)
                return;
            QObject::connect(client, &matrix::MatrixClient::synced, context,
                             [roomId, changed](const matrix::SyncUpdate &update) {
                                 if (!update.isRoomUpdate())
                                     return;
                                 const matrix::SyncResponse &sync = *update.sync;
                                 auto named = [&roomId](const auto &list) {
                                     return std::any_of(list.cbegin(), list.cend(),
                                                        [&roomId](const auto &r) { return r.roomId == roomId; });
                                 };
                                 if (named(sync.joined) || named(sync.invited) || named(sync.left))
                                     changed();
                             });
            QObject::connect(client, &matrix::MatrixClient::roomsLoaded, context, changed);
            QObject::connect(client, &matrix::MatrixClient::roomMembersLoaded, context,
                             [roomId, changed](const QString &loaded) {
                                 if (loaded == roomId)
                                     changed();
                             });
        };
        parts.memberName = [clientOf](const QString &roomId, const QString &userId) {
            matrix::MatrixClient *client = clientOf();
            const matrix::Room *room = client ? client->room(roomId) : nullptr;
            const auto member = room ? room->member(userId) : std::nullopt;
            return member ? member->displayName : QString();
        };
        environment->m_parts = std::move(parts);
        return environment;
    });
}

} // namespace quelt::chat
