#include "RoomGroupScreenModel.h"

#include "ChatMuteRepository.h"
#include "IMediaManager.h"
#include "LinkSettings.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "NetworkErrorHandler.h"
#include "RecommendationsProvider.h"
#include "ResolverScope.h"
#include "RoomGroupModel.h"
#include "RoomGroupSettingsProvider.h"
#include "RoomGroupSettingsViewModel.h"
#include "RoomGroupWidgetModel.h"
#include "Texts.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

Q_LOGGING_CATEGORY(lcRoomGroupRoute, "quelt.room.group.route")

namespace quelt::room {

RoomGroupScreenModel::RoomGroupScreenModel(QObject *parent) : QObject(parent) {}

RoomGroupScreenModel::~RoomGroupScreenModel() = default;

QObject *RoomGroupScreenModel::viewModel() const { return m_viewModel; }

bool RoomGroupScreenModel::open(const QString &roomId)
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver || m_viewModel || roomId.isEmpty())
        return false;
    const auto matrix = resolver->resolveOrNull<Matrix>();
    if (!matrix || !matrix->client() || !matrix->client()->room(roomId))
        return false;
    const auto mute = resolver->resolveOrNull<IChatMuteRepository>();
    const auto recommendations = resolver->resolveOrNull<RecommendationsProvider>();
    const auto preferences = resolver->resolveOrNull<QSettings>();

    QPointer<RoomGroupScreenModel> self(this);
    RoomGroupModel::Services services;
    services.client = matrix->client();
    services.roomId = roomId;
    services.links = preferences ? LinkSettings::fromPreferences(*preferences) : LinkSettings();
    std::weak_ptr<RecommendationsProvider> weakRecommendations = recommendations;
    services.isOneWayRecommendation = [weakRecommendations](const QString &id) {
        const auto provider = weakRecommendations.lock();
        if (!provider)
            return false;
        const auto found = provider->getRecommendationByRoom(id);
        return found && !std::visit([](const auto &r) { return r.twoWay; }, *found);
    };
    services.onError = [self](std::exception_ptr error) {
        const QString text = NetworkErrorHandler::classify(error).text;
        qCWarning(lcRoomGroupRoute) << "Group info request failed";
        if (self)
            emit self->errorRaised(text);
    };
    auto model = std::make_shared<RoomGroupModel>(std::move(services));

    RoomGroupWidgetModel::Services actions;
    std::weak_ptr<IChatMuteRepository> weakMute = mute;
    actions.toggleMute = [weakMute](const QString &id) {
        const auto repository = weakMute.lock();
        return repository ? repository->toggleMuteRoom(id) : false;
    };
    QPointer<matrix::MatrixClient> client = matrix->client();
    actions.isMuted = [client](const QString &id) {
        return client && client->isRoomMuted(id);
    };
    actions.goHome = [self] {
        if (self)
            emit self->goHomeRequested();
    };
    actions.maybePopChats = [self] {
        if (self)
            emit self->popChatsRequested();
    };
    actions.openUser = [self](const QString &userId) {
        if (self)
            emit self->userRequested(userId);
    };
    actions.openMembers = [self] {
        if (self)
            emit self->membersRequested();
    };
    actions.openPermissions = [self] {
        if (self)
            emit self->permissionsRequested();
    };
    actions.openAddMembers = [self] {
        if (self)
            emit self->addMembersRequested();
    };
    m_viewModel = new RoomGroupWidgetModel(model, std::move(actions), this);
    m_viewModel->setMediaManager(resolver->resolveOrNull<IMediaManager>());
    m_viewModel->init();
    m_roomId = roomId;
    emit viewModelChanged();
    return true;
}

QObject *RoomGroupScreenModel::createPermissionsViewModel(QObject *page)
{
    auto *client = m_viewModel ? m_viewModel->model().client() : nullptr;
    if (!client || !page)
        return nullptr;
    auto *provider = new RoomGroupSettingsProvider(*client, m_roomId, Clock::system(), page);
    QPointer<Texts> catalog(new Texts(page));
    TextLookup texts = [catalog](const QString &key) {
        const QVariant value = catalog ? catalog->property(key.toLatin1().constData()) : QVariant();
        return value.isValid() ? value.toString() : key;
    };
    return new RoomGroupSettingsViewModel(*provider, texts, page);
}

} // namespace quelt::room
