#include "RoomUserScreenModel.h"

#include "AuthManager.h"
#include "ChatMuteRepository.h"
#include "ChatsNavigationRepository.h"
#include "IBlockedUsersManager.h"
#include "IChatListRows.h"
#include "ISynapseEverRepository.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "NetworkErrorHandler.h"
#include "RecommendationsProvider.h"
#include "ResolverScope.h"
#include "RoomUserModel.h"
#include "RoomUserWidgetModel.h"
#include "ServerPresets.h"
#include "TextLookup.h"
#include "Texts.h"

#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcRoomUserScreen, "quelt.room.user.screen")

namespace quelt::room {

namespace {

// Where Unstoppable Domains shows a domain's profile page.
const QString kDomainProfileBase = QStringLiteral("https://ud.me/");

} // namespace

RoomUserScreenModel::RoomUserScreenModel(QObject *parent) : QObject(parent) {}

RoomUserScreenModel::~RoomUserScreenModel() = default;

QObject *RoomUserScreenModel::viewModel() const { return m_viewModel; }

bool RoomUserScreenModel::open(const QString &userId, bool withBack)
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver || m_viewModel)
        return false;
    const auto matrix = resolver->resolveOrNull<Matrix>();
    if (!matrix || matrix->clientNames().isEmpty() || !matrix->client())
        return false;
    const auto auth = resolver->resolveOrNull<AuthManager>();
    const auto ever = resolver->resolveOrNull<ISynapseEverRepository>();
    const auto blocked = resolver->resolveOrNull<IBlockedUsersManager>();
    const auto navigation = resolver->resolveOrNull<ChatsNavigationRepository>();
    const auto chats = resolver->resolveOrNull<IChatListRows>();
    const auto mute = resolver->resolveOrNull<IChatMuteRepository>();
    const auto recommendations = resolver->resolveOrNull<RecommendationsProvider>();
    const auto preferences = resolver->resolveOrNull<QSettings>();
    const auto calls = resolver->resolveOrNull<IUserCallStarter>();

    RoomUserModel::Services services;
    services.client = matrix->client();
    // The model and the screen end together; the services outlive both in
    // the signed-in scope, and the shared pointers keep them for the model.
    services.ever = ever.get();
    std::weak_ptr<AuthManager> weakAuth = auth;
    services.walletsAvailable = [weakAuth] {
        const auto a = weakAuth.lock();
        return a && a->isEver() && a->web3Ready();
    };
    services.blocked = blocked.get();
    services.navigation = navigation.get();
    services.chats = chats.get();
    services.mute = mute.get();
    services.calls = calls.get();
    std::weak_ptr<RecommendationsProvider> weakRecommendations = recommendations;
    services.isRecommendation = [weakRecommendations](const QString &id) {
        const auto r = weakRecommendations.lock();
        return r && r->getRecommendationById(id).has_value();
    };
    QPointer<RoomUserScreenModel> self(this);
    services.goHome = [self] {
        if (self)
            emit self->goHomeRequested();
    };
    services.maybePopChats = [self] {
        if (self)
            emit self->popChatsRequested();
    };
    services.pop = [self] {
        if (self)
            emit self->popRequested();
    };
    services.onError = [self](std::exception_ptr error) {
        const QString text = NetworkErrorHandler::classify(error).text;
        qCWarning(lcRoomUserScreen) << "User screen request failed";
        if (self)
            emit self->errorRaised(text);
    };
    // Keep the scope's services alive as long as the model uses them.
    struct Holder {
        std::shared_ptr<void> a, b, c, d, e, f, g;
    };
    auto holder = std::make_shared<Holder>(Holder{ever, blocked, navigation, chats, mute, recommendations, auth});
    auto model = std::shared_ptr<RoomUserModel>(new RoomUserModel(std::move(services)),
                                                [holder](RoomUserModel *m) { delete m; });

    RoomUserWidgetModel::Settings settings;
    settings.questDomain = auth ? auth->questServiceHost() : QString();
    if (preferences) {
        const ServerPresetSettings presets = ServerPresetSettings::fromPreferences(*preferences);
        if (settings.questDomain.isEmpty())
            settings.questDomain = presets.orvaneDomain;
        settings.domainProfileBase =
            QUrl(preferences->value(QStringLiteral("domain_profile_base"), kDomainProfileBase).toString());
    } else {
        settings.domainProfileBase = QUrl(kDomainProfileBase);
    }

    std::function<void()> onBack;
    if (withBack)
        onBack = [self] {
            if (self)
                emit self->backRequested();
        };
    // Plain texts are properties of the texts object, texts with an
    // argument its methods; both follow the current language.
    QPointer<Texts> catalog(new Texts(this));
    TextLookup texts = [catalog](const QString &key) {
        const QVariant value = catalog ? catalog->property(key.toLatin1().constData()) : QVariant();
        return value.isValid() ? value.toString() : key;
    };
    m_viewModel = new RoomUserWidgetModel(model, userId, texts, std::move(settings), std::move(onBack), this);
    m_viewModel->setArgumentTexts([catalog](const QString &key, const QString &arg) {
        QString out;
        if (!catalog || !QMetaObject::invokeMethod(catalog.data(), key.toLatin1().constData(), Qt::DirectConnection,
                                                   Q_RETURN_ARG(QString, out), Q_ARG(QString, arg)))
            return key;
        return out;
    });
    m_viewModel->init();
    emit viewModelChanged();
    return true;
}

} // namespace quelt::room
