#include "DigitalPersonsModel.h"

#include "ChatMuteRepository.h"
#include "ChatRoomLeave.h"
#include "Clock.h"
#include "DraftMessageRepository.h"
#include "IChatsNavigation.h"
#include "IWalletCurrentAccount.h"
#include "RecommendationsProvider.h"
#include "ResolverScope.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDigitalPersons, "quelt.web3.assistants")

namespace quelt {

DigitalPersonsModel::DigitalPersonsModel(QObject *parent) : QAbstractListModel(parent) {}

DigitalPersonsModel::DigitalPersonsModel(Services services, QObject *parent) : QAbstractListModel(parent)
{
    attach(std::move(services));
}

DigitalPersonsModel::~DigitalPersonsModel()
{
    if (m_provider)
        m_provider->dispose();
}

void DigitalPersonsModel::componentComplete()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver) {
        qCWarning(lcDigitalPersons) << "the assistants' list found no services";
        return;
    }
    auto recommendations = resolver->resolveOrNull<RecommendationsProvider>();
    Services services{ChatRoomRowServices::resolve(*resolver, m_held), recommendations.get(),
                      resolver->resolveOrNull<IWalletCurrentAccount>()};
    m_held.push_back(recommendations);
    attach(std::move(services));
}

void DigitalPersonsModel::attach(Services services)
{
    m_services = std::move(services);
    m_texts = ChatRoomItemTexts::current();
    m_services.useSystemClockIfNone();
    if (m_services.drafts)
        connect(m_services.drafts, &DraftMessageRepository::changed, this, &DigitalPersonsModel::rebuild);
    m_provider = std::make_unique<DigitalPersonsProvider>(m_services.chats, m_services.recommendations);
    connect(m_provider.get(), &DigitalPersonsProvider::changed, this, &DigitalPersonsModel::rebuild);
    rebuild();
}

namespace {

QString keyOf(const DigitalPersonsItem &item)
{
    if (const auto *local = std::get_if<DigitalPersonsItemLocal>(&item))
        return QStringLiteral("digital_person_") + local->userId();
    return QStringLiteral("digital_persons_remote_") + std::get<DigitalPersonsItemRemote>(item).recommendation.id;
}

bool sameKeys(const QList<DigitalPersonsItem> &a, const QList<DigitalPersonsItem> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto &x, const auto &y) { return keyOf(x) == keyOf(y); });
}

} // namespace

void DigitalPersonsModel::rebuild()
{
    QList<DigitalPersonsItem> persons = m_provider ? m_provider->persons() : QList<DigitalPersonsItem>{};
    if (sameKeys(persons, m_persons)) {
        // The same entries: the rows stay, only what they show changes.
        m_persons = std::move(persons);
        if (!m_persons.isEmpty())
            emit dataChanged(index(0), index(int(m_persons.size()) - 1));
    } else {
        beginResetModel();
        m_persons = std::move(persons);
        endResetModel();
    }
    if (isLoading() != m_wasLoading) {
        m_wasLoading = isLoading();
        emit loadingChanged();
    }
}

int DigitalPersonsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_persons.size());
}

ChatRoomItemView DigitalPersonsModel::localView(const DigitalPersonsItemLocal &item) const
{
    ChatRoomItemView view = buildChatRoomItem(item.chatItem, m_services.rowContext(m_texts));
    view.hasMention = false;
    view.selected = false;
    view.hasActions = true;
    return view;
}

QVariant DigitalPersonsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_persons.size())
        return {};
    const DigitalPersonsItem &item = m_persons[index.row()];
    if (const auto *remote = std::get_if<DigitalPersonsItemRemote>(&item)) {
        const RecommendationAIAssistant &bot = remote->recommendation;
        switch (role) {
        case KeyRole:
            return QStringLiteral("digital_persons_remote_") + bot.id;
        case IsLocalRole:
        case IsMutedRole:
            return false;
        case IsDirectRole:
            return true;
        case UserIdRole:
            return bot.id;
        case NameRole:
            return bot.title;
        case AvatarUrlRole:
            return bot.logo.value_or(QString());
        case StatusRole:
            return int(ChatRoomItemStatus::None);
        case RoomIdRole:
        case AuthorRole:
        case MessageRole:
        case TimeRole:
        case UnreadTextRole:
            return QString();
        default:
            return {};
        }
    }
    const auto &local = std::get<DigitalPersonsItemLocal>(item);
    const ChatRoomItemView view = localView(local);
    switch (role) {
    case KeyRole:
        return keyOf(item);
    case IsLocalRole:
        return true;
    case RoomIdRole:
        return view.roomId;
    case UserIdRole:
        return local.userId();
    case NameRole:
        return view.name;
    case AvatarUrlRole:
        return view.avatarUrl;
    case AuthorRole:
        return view.author;
    case MessageRole:
        return view.message;
    case StatusRole:
        return int(view.status);
    case TimeRole:
        return view.time;
    case UnreadTextRole:
        return view.unreadText;
    case IsMutedRole:
        return view.isMuted;
    case IsDirectRole:
        return view.isDirect;
    default:
        return {};
    }
}

QHash<int, QByteArray> DigitalPersonsModel::roleNames() const
{
    return {{KeyRole, "key"},           {IsLocalRole, "isLocal"},     {RoomIdRole, "roomId"},
            {UserIdRole, "userId"},     {NameRole, "name"},           {AvatarUrlRole, "avatarUrl"},
            {AuthorRole, "author"},     {MessageRole, "message"},     {StatusRole, "status"},
            {TimeRole, "time"},         {UnreadTextRole, "unreadText"}, {IsMutedRole, "isMuted"},
            {IsDirectRole, "isDirect"}};
}

void DigitalPersonsModel::open(int row)
{
    if (m_navigating || row < 0 || row >= m_persons.size() || !m_services.navigation)
        return;
    if (!m_services.wallet || !m_services.wallet->hasCurrentAccount()) {
        emit walletNeeded();
        return;
    }
    m_navigating = true;
    emit navigatingChanged();
    auto task = runOpen(this, m_services.navigation, m_persons[row]);
    Q_UNUSED(task);
}

QCoro::Task<> DigitalPersonsModel::runOpen(QPointer<DigitalPersonsModel> self, IChatsNavigation *navigation,
                                           DigitalPersonsItem item)
{
    // The navigation reports its own failures; its tasks do not fail.
    if (const auto *local = std::get_if<DigitalPersonsItemLocal>(&item)) {
        ChatListRow row;
        row.roomId = local->chatItem.roomId;
        row.canonicalAlias = local->chatItem.canonicalAlias;
        row.directPartnerId = local->chatItem.directPartnerId;
        row.isDirect = local->chatItem.isDirect;
        row.isSavedMessages = local->chatItem.isSavedMessages;
        co_await navigation->navigateToLocalChat(std::move(row));
    } else {
        co_await navigation->navigateToRemoteUser(std::get<DigitalPersonsItemRemote>(item).recommendation.id, true);
    }
    if (!self)
        co_return;
    self->m_navigating = false;
    emit self->navigatingChanged();
    emit self->navigated();
}

void DigitalPersonsModel::toggleMute(int row)
{
    if (row < 0 || row >= m_persons.size() || !m_services.mute)
        return;
    if (const auto *local = std::get_if<DigitalPersonsItemLocal>(&m_persons[row]))
        m_services.mute->toggleMuteRoom(local->chatItem.roomId);
}

bool DigitalPersonsModel::leave(const QString &roomId)
{
    const bool listed = std::any_of(m_persons.begin(), m_persons.end(), [&](const DigitalPersonsItem &item) {
        const auto *local = std::get_if<DigitalPersonsItemLocal>(&item);
        return local && local->chatItem.roomId == roomId;
    });
    if (!listed || roomId.isEmpty())
        return false;
    auto task = leaveChatRoom(m_services.client, roomId, m_services.errors);
    Q_UNUSED(task);
    return m_services.chats && m_services.chats->selectedRoomId() == roomId;
}

} // namespace quelt
