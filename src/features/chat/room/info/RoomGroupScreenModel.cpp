/*
 * Builds the group info screen for one room. open() resolves services from the scope above, folds
 * them into callbacks for the room model and the widget model, and starts the widget model. User
 * actions then travel from the widget model through those callbacks and leave here as signals. The
 * permission and picker pages are built later from the client and room id that open() settled, so
 * open() has to succeed first. Objects made for a page are parented to that page, while the widget
 * model belongs to this object.
 */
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
#include "SignedInViewBridge.h"
#include "SynapseEverNftRoomsRepository.h"
#include "AddGroupMembersBloc.h"
#include "AddGroupMembersViewModel.h"
#include "RoomGroupSettingsProvider.h"
#include "RoomGroupSettingsViewModel.h"
#include "RoomGroupWidgetModel.h"
#include "Texts.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

Q_LOGGING_CATEGORY(lcRoomGroupRoute, "quelt.room.group.route")

namespace quelt::room {

namespace {

// Keeps the picker's source and component for as long as its page lives.
class PickerParts : public QObject {
public:
    // The parameter hides the member of the same name and is already moved from when the bloc is
    // built, so the bloc has to be given `this->repository`.
    PickerParts(std::unique_ptr<IAddMembersRepository> repository, QObject *parent)
        : QObject(parent), repository(std::move(repository)), bloc(*this->repository, this)
    {
    }
    // Must stay declared before `bloc`: members are built in this order and destroyed in reverse,
    // so the repository exists for the bloc's whole life.
    std::unique_ptr<IAddMembersRepository> repository;
    AddGroupMembersBloc bloc;
};

} // namespace

RoomGroupScreenModel::RoomGroupScreenModel(QObject *parent) : QObject(parent) {}

RoomGroupScreenModel::~RoomGroupScreenModel() = default;

QObject *RoomGroupScreenModel::viewModel() const { return m_viewModel; }

bool RoomGroupScreenModel::open(const QString &roomId)
{
    Resolver *resolver = ResolverScope::find(this);
    // An existing view model also refuses the call, so one screen model serves one room: a second
    // open() returns false and leaves the first room in place.
    if (!resolver || m_viewModel || roomId.isEmpty())
        return false;
    const auto matrix = resolver->resolveOrNull<Matrix>();
    if (!matrix || !matrix->client() || !matrix->client()->room(roomId))
        return false;
    const auto mute = resolver->resolveOrNull<IChatMuteRepository>();
    const auto recommendations = resolver->resolveOrNull<RecommendationsProvider>();
    const auto preferences = resolver->resolveOrNull<QSettings>();

    // The callbacks below are stored in models that may outlive this screen, so they hold a
    // guarded pointer and fall silent once the screen is destroyed.
    QPointer<RoomGroupScreenModel> self(this);
    RoomGroupModel::Services services;
    services.client = matrix->client();
    services.roomId = roomId;
    services.links = preferences ? LinkSettings::fromPreferences(*preferences) : LinkSettings();
    // Held weakly so that the callback does not prolong the provider's life; once the provider is
    // gone, no room counts as one-way.
    std::weak_ptr<RecommendationsProvider> weakRecommendations = recommendations;
    services.isOneWayRecommendation = [weakRecommendations](const QString &id) {
        const auto provider = weakRecommendations.lock();
        if (!provider)
            return false;
        const auto found = provider->getRecommendationByRoom(id);
        // Each kind of recommendation has its own type, so the visitor reads `twoWay` from
        // whichever is held. A room without a recommendation gives false, the same as a two-way
        // one.
        return found && !std::visit([](const auto &r) { return r.twoWay; }, *found);
    };
    // The log line names neither the room nor the error; the classified text goes only to the
    // screen.
    services.onError = [self](std::exception_ptr error) {
        const QString text = NetworkErrorHandler::classify(error).text;
        qCWarning(lcRoomGroupRoute) << "Group info request failed";
        if (self)
            emit self->errorRaised(text);
    };
    services.nftRooms = resolver->resolveOrNull<ISynapseEverNftRoomsRepository>();
    // The wallet's current network as the scope's messages read it: false
    // while no wallet runs.
    std::weak_ptr<SignedInViewBridge> weakBridge = resolver->resolveOrNull<SignedInViewBridge>();
    services.isVenom = [weakBridge] {
        const auto bridge = weakBridge.lock();
        return bridge && bridge->isVenom();
    };
    auto model = std::make_shared<RoomGroupModel>(std::move(services));

    RoomGroupWidgetModel::Services actions;
    std::weak_ptr<IChatMuteRepository> weakMute = mute;
    actions.toggleMute = [weakMute](const QString &id) {
        const auto repository = weakMute.lock();
        return repository ? repository->toggleMuteRoom(id) : false;
    };
    // Becomes null when the client is deleted, after which rooms read as not muted.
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
    // Stored before the signal, so a handler that at once asks for a page's view model already
    // finds the room id.
    m_roomId = roomId;
    emit viewModelChanged();
    return true;
}

QObject *RoomGroupScreenModel::createPermissionsViewModel(QObject *page)
{
    auto *client = m_viewModel ? m_viewModel->model().client() : nullptr;
    if (!client || !page)
        return nullptr;
    // Provider, texts and view model all hang on `page`: closing the page frees them, and each
    // call builds a fresh set.
    auto *provider = new RoomGroupSettingsProvider(*client, m_roomId, Clock::system(), page);
    QPointer<Texts> catalog(new Texts(page));
    TextLookup texts = [catalog](const QString &key) {
        // Texts are read as properties named by their key. An unknown key gives an invalid
        // variant, and the key itself is then shown instead of an empty label.
        const QVariant value = catalog ? catalog->property(key.toLatin1().constData()) : QVariant();
        return value.isValid() ? value.toString() : key;
    };
    return new RoomGroupSettingsViewModel(*provider, texts, page);
}

} // namespace quelt::room

namespace quelt::room {

QObject *RoomGroupScreenModel::createAddMembersViewModel(QObject *page)
{
    auto *client = m_viewModel ? m_viewModel->model().client() : nullptr;
    // Looked up again rather than kept from open(), because the client may have dropped the room
    // since; the result is then null.
    const auto *room = client ? client->room(m_roomId) : nullptr;
    if (!room || !page)
        return nullptr;
    Resolver *resolver = ResolverScope::find(this);
    const auto preferences = resolver ? resolver->resolveOrNull<QSettings>() : nullptr;
    // Read anew for each picker, so link preferences changed after open() apply here.
    const LinkSettings links = preferences ? LinkSettings::fromPreferences(*preferences) : LinkSettings();
    auto *parts = new PickerParts(std::make_unique<ClientAddMembersRepository>(*client, m_roomId, links), page);
    QPointer<Texts> catalog(new Texts(page));
    TextLookup texts = [catalog](const QString &key) {
        const QVariant value = catalog ? catalog->property(key.toLatin1().constData()) : QVariant();
        return value.isValid() ? value.toString() : key;
    };
    // The join rule is read once, at this moment; a picker already open is not told of later
    // changes.
    return new AddGroupMembersViewModel(parts->bloc, false, room->joinRule(), texts, Clock::system(), page);
}

void RoomGroupScreenModel::addMembersClosed()
{
    // A page may close on a screen that never opened, hence the check. The returned task is
    // dropped on purpose: the reload runs on without it.
    if (m_viewModel)
        m_viewModel->loadRoomInfo(true);
}

} // namespace quelt::room
