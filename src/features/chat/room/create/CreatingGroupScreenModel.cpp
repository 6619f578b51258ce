#include "CreatingGroupScreenModel.h"

#include "AddGroupMembersBloc.h"
#include "AddGroupMembersViewModel.h"
#include "AuthManager.h"
#include "CreatingGroupDetailsWidgetModel.h"
#include "CreatingGroupSettingsWidgetModel.h"
#include "GroupGateAssets.h"
#include "IMediaManager.h"
#include "LinkSettings.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixErrorHandler.h"
#include "PhotoValue.h"
#include "ResolverScope.h"
#include "SignedInViewBridge.h"
#include "SynapseEverNftRoomsRepository.h"
#include "TextLookup.h"
#include "Texts.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcCreatingGroupScreen, "quelt.groups.create.screen")

namespace quelt::room {

namespace {

// Keeps the picker's source and component for as long as its page lives.
class PickerParts : public QObject {
public:
    PickerParts(std::unique_ptr<IAddMembersRepository> repository, QObject *parent)
        : QObject(parent), repository(std::move(repository)), bloc(*this->repository, this)
    {
    }
    std::unique_ptr<IAddMembersRepository> repository;
    AddGroupMembersBloc bloc;
};

// The app's texts in the current language, for as long as `owner` lives.
TextLookup catalogTexts(QObject *owner)
{
    QPointer<Texts> catalog(new Texts(owner));
    return [catalog](const QString &key) {
        if (!catalog)
            return key;
        QVariant value = catalog->property(key.toLatin1().constData());
        // Keys that are C++ keywords ("public", "private") carry a trailing
        // underscore in the accessor.
        if (!value.isValid())
            value = catalog->property((key + u'_').toLatin1().constData());
        return value.isValid() ? value.toString() : key;
    };
}

QCoro::Task<> pickGroupPhoto(std::shared_ptr<IMediaManager> media, QPointer<CreatingGroupScreenModel> screen,
                             QPointer<CreatingGroupDetailsWidgetModel> details)
{
    // Pickers never throw: a cancel or a failure gives nothing and keeps the
    // earlier photo. The picture is only described: the crop editor checks
    // its size and pixels before it unpacks it scaled.
    const std::optional<Photo> photo = co_await media->pickImageUnread();
    if (photo && screen && details)
        emit screen->cropRequested(details, PhotoValue::wrap(*photo));
}

} // namespace

CreatingGroupScreenModel::CreatingGroupScreenModel(QObject *parent) : QObject(parent) {}

CreatingGroupScreenModel::~CreatingGroupScreenModel() = default;

Resolver *CreatingGroupScreenModel::resolver() const { return ResolverScope::find(this); }

bool CreatingGroupScreenModel::open()
{
    if (m_opened)
        return true;
    Resolver *scope = resolver();
    if (!scope)
        return false;
    const auto matrix = scope->resolveOrNull<Matrix>();
    if (!matrix || !matrix->client())
        return false;
    m_opened = true;
    emit openedChanged();
    return true;
}

QObject *CreatingGroupScreenModel::createPickerViewModel(QObject *page)
{
    Resolver *scope = resolver();
    const auto matrix = scope ? scope->resolveOrNull<Matrix>() : nullptr;
    if (!page || !matrix || !matrix->client())
        return nullptr;
    const auto preferences = scope->resolveOrNull<QSettings>();
    const LinkSettings links = preferences ? LinkSettings::fromPreferences(*preferences) : LinkSettings();
    auto *parts = new PickerParts(std::make_unique<ClientAddMembersRepository>(*matrix->client(), QString(), links),
                                  page);
    auto *picker = new AddGroupMembersViewModel(parts->bloc, true, QString(), catalogTexts(page), Clock::system(), page);
    connect(picker, &AddGroupMembersViewModel::nextRequested, this, [this](const QList<MemberCandidate> &users) {
        QVariantList rows;
        for (const MemberCandidate &user : users)
            rows.append(QVariantMap{{QStringLiteral("userId"), user.userId},
                                    {QStringLiteral("displayName"), user.displayName}});
        emit detailsRequested(rows);
    });
    return picker;
}

QObject *CreatingGroupScreenModel::createDetailsViewModel(QObject *page, const QVariant &users)
{
    if (!page)
        return nullptr;
    QList<GroupInvitee> invitees;
    for (const QVariant &row : users.toList()) {
        const QVariantMap user = row.toMap();
        const QString userId = user.value(QStringLiteral("userId")).toString();
        if (!userId.isEmpty())
            invitees.append({userId, user.value(QStringLiteral("displayName")).toString()});
    }
    auto *details = new CreatingGroupDetailsWidgetModel(std::move(invitees), page);
    details->setTexts(catalogTexts(page));
    Resolver *scope = resolver();
    std::shared_ptr<IMediaManager> media = scope ? scope->resolveOrNull<IMediaManager>() : nullptr;
    QPointer<CreatingGroupScreenModel> self(this);
    QPointer<CreatingGroupDetailsWidgetModel> step(details);
    connect(details, &CreatingGroupDetailsWidgetModel::pickPhotoRequested, this, [media, self, step] {
        if (!media) {
            qCWarning(lcCreatingGroupScreen) << "no media manager to pick a group photo with";
            return;
        }
        pickGroupPhoto(media, self, step);
    });
    connect(details, &CreatingGroupDetailsWidgetModel::nextRequested, this, [self, step] {
        if (self && step)
            emit self->settingsRequested(step);
    });
    return details;
}

QObject *CreatingGroupScreenModel::createSettingsViewModel(QObject *page, QObject *detailsObject)
{
    auto *details = qobject_cast<CreatingGroupDetailsWidgetModel *>(detailsObject);
    Resolver *scope = resolver();
    const auto matrix = scope ? scope->resolveOrNull<Matrix>() : nullptr;
    if (!page || !details || !matrix || !matrix->client())
        return nullptr;
    const auto auth = scope->resolveOrNull<AuthManager>();
    const auto bridge = scope->resolveOrNull<SignedInViewBridge>();
    const auto assets = scope->resolveOrNull<IGroupGateAssets>();

    GroupCreationServices services;
    services.client = matrix->client();
    std::weak_ptr<AuthManager> weakAuth = auth;
    services.isEver = [weakAuth] {
        const auto a = weakAuth.lock();
        return a && a->isEver() && a->web3Ready();
    };
    std::weak_ptr<IGroupGateAssets> weakAssets = assets;
    services.userNftCollections = [weakAssets] {
        const auto a = weakAssets.lock();
        return a ? a->nftCollections() : QMap<QString, NftRoomCollection>();
    };
    services.nftRooms = scope->resolveOrNull<ISynapseEverNftRoomsRepository>();
    QPointer<CreatingGroupScreenModel> self(this);
    services.openGroup = [self](const QString &roomId) {
        if (self)
            emit self->groupCreated(roomId);
    };
    if (bridge) {
        // The handler shows through the bridge, so it keeps the bridge alive.
        std::shared_ptr<MatrixErrorHandler> handler(createMatrixErrorHandler(*bridge).release(),
                                                    [bridge](MatrixErrorHandler *h) { delete h; });
        services.reportError = [handler](std::exception_ptr error) { handler->handleError(error); };
    } else {
        services.reportError = [](std::exception_ptr) {
            qCWarning(lcCreatingGroupScreen) << "creating a group failed with no view to show it on";
        };
    }

    auto model = std::make_shared<CreatingGroupSettingsModel>(std::move(services));
    auto *settings = new CreatingGroupSettingsWidgetModel(details->settingsGroup(), model, {}, page);
    settings->setTexts(catalogTexts(page));
    // Tokens that arrive while the step is shown are offered at once.
    settings->followAssets(assets);
    return settings;
}

} // namespace quelt::room
