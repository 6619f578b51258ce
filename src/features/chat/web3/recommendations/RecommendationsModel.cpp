#include "RecommendationsModel.h"

#include "ChatsNavigationRepository.h"
#include "ILaunchUrlManager.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "RecommendationsProvider.h"
#include "ResolverScope.h"
#include "Room.h"

#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcExplore, "quelt.web3.explore")

namespace quelt {

RecommendationsModel::RecommendationsModel(QObject *parent) : QAbstractListModel(parent) {}

RecommendationsModel::RecommendationsModel(Services services, QObject *parent) : QAbstractListModel(parent)
{
    attach(std::move(services));
}

RecommendationsModel::~RecommendationsModel() = default;

void RecommendationsModel::componentComplete()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver) {
        qCWarning(lcExplore) << "the Explore tab found no services";
        return;
    }
    auto recommendations = resolver->resolveOrNull<RecommendationsProvider>();
    auto navigation = resolver->resolveOrNull<ChatsNavigationRepository>();
    auto launcher = resolver->resolveOrNull<ILaunchUrlManager>();
    auto matrix = resolver->resolveOrNull<Matrix>();
    m_held = {recommendations, navigation, launcher, matrix};
    Services services;
    services.recommendations = recommendations.get();
    if (navigation) {
        QPointer<ChatsNavigationRepository> repository = navigation.get();
        services.navigate = [repository](const Recommendation &record) {
            if (!repository)
                return;
            auto task = repository->navigateToRecommendation(record);
            Q_UNUSED(task);
        };
    }
    services.launcher = launcher.get();
    if (matrix && !matrix->clientNames().isEmpty()) {
        QPointer<matrix::MatrixClient> client = matrix->client();
        services.isJoined = [client](const QString &roomId) {
            const matrix::Room *room = client ? client->room(roomId) : nullptr;
            return room && room->membership() == QLatin1String("join");
        };
    }
    attach(std::move(services));
}

void RecommendationsModel::attach(Services services)
{
    m_services = std::move(services);
    if (m_services.recommendations)
        connect(m_services.recommendations, &RecommendationsProvider::changed, this, &RecommendationsModel::rebuild);
    rebuild();
}

bool RecommendationsModel::isLoading() const
{
    return m_services.recommendations && m_services.recommendations->recommendationsLoading();
}

void RecommendationsModel::rebuild()
{
    QList<Recommendation> records =
        m_services.recommendations ? m_services.recommendations->recommendations() : QList<Recommendation>{};
    const bool sameRows = std::equal(records.begin(), records.end(), m_records.begin(), m_records.end(),
                                     [](const Recommendation &a, const Recommendation &b) {
                                         return a.index() == b.index() && fieldsOf(a).id == fieldsOf(b).id;
                                     });
    if (sameRows) {
        // Rebuilt for a chat-list change: the rows stay, their look may change.
        m_records = std::move(records);
        if (!m_records.isEmpty())
            emit dataChanged(index(0), index(int(m_records.size()) - 1));
    } else {
        beginResetModel();
        m_records = std::move(records);
        endResetModel();
    }
    if (isLoading() != m_wasLoading) {
        m_wasLoading = isLoading();
        emit loadingChanged();
    }
}

QString RecommendationsModel::kindOf(const Recommendation &record)
{
    struct Kind {
        QString operator()(const RecommendationSite &) const { return QStringLiteral("site"); }
        QString operator()(const RecommendationMatrixRoom &) const { return QStringLiteral("matrix_room"); }
        QString operator()(const RecommendationNftRoom &) const { return QStringLiteral("nft_room"); }
        QString operator()(const RecommendationDApp &) const { return QStringLiteral("dapp"); }
        QString operator()(const RecommendationAIAssistant &) const { return QStringLiteral("ai_assistant"); }
        QString operator()(const RecommendationTokenRoom &) const { return QStringLiteral("token_room"); }
    };
    return std::visit(Kind{}, record);
}

bool RecommendationsModel::isOpenableSite(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

bool RecommendationsModel::showsNew(const Recommendation &record) const
{
    const RecommendationFields &fields = fieldsOf(record);
    if (!fields.isNew)
        return false;
    // An invited room still counts as new; only a joined one does not.
    return !fields.roomId || !m_services.isJoined || !m_services.isJoined(*fields.roomId);
}

int RecommendationsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant RecommendationsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const Recommendation &record = m_records[index.row()];
    const RecommendationFields &fields = fieldsOf(record);
    switch (role) {
    case IdRole:
        return fields.id;
    case KindRole:
        return kindOf(record);
    case TitleRole:
        return fields.title;
    case DescriptionRole:
        return fields.description.value_or(QString());
    case LogoRole:
        return fields.logo.value_or(QString());
    case ShowsNewRole:
        return showsNew(record);
    default:
        return {};
    }
}

QHash<int, QByteArray> RecommendationsModel::roleNames() const
{
    return {{IdRole, "recommendationId"}, {KindRole, "kind"}, {TitleRole, "title"},
            {DescriptionRole, "description"}, {LogoRole, "logo"}, {ShowsNewRole, "showsNew"}};
}

void RecommendationsModel::activate(int row)
{
    if (row < 0 || row >= m_records.size())
        return;
    const Recommendation record = m_records[row];
    if (const auto *site = std::get_if<RecommendationSite>(&record)) {
        // The server names the address: only web addresses open.
        if (!isOpenableSite(site->id)) {
            qCInfo(lcExplore) << "A recommended site without a web address was not opened";
            return;
        }
        if (m_services.launcher) {
            auto task = m_services.launcher->launch(site->id.trimmed());
            Q_UNUSED(task);
        }
        return;
    }
    if (m_services.navigate)
        m_services.navigate(record);
}

} // namespace quelt
