#include "RecommendationsProvider.h"

#include "INftRoomRepository.h"
#include "IRecommendationChatList.h"
#include "ISynapseEverRepository.h"
#include "Logger.h"
#include "NextSignal.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>

#include <unordered_map>

namespace quelt {

namespace {

// Debug records only: off unless switched on.
Q_LOGGING_CATEGORY(lcRecommendations, "quelt.web3.recommendations", QtInfoMsg)

QCoro::Task<> done() { co_return; }

// Ids of the records, looked up for every chat row at every rebuild.
struct IdHash {
    size_t operator()(const QString &id) const noexcept { return qHash(id); }
};
using IdIndex = std::unordered_map<QString, size_t, IdHash>;

} // namespace

RecommendationsProvider::RecommendationsProvider(std::shared_ptr<IRecommendationChatList> chats,
                                                 NftRoomsLookup nftRooms, ApiLookup api, QObject *parent)
    : QObject(parent), m_chats(std::move(chats)), m_nftRooms(std::move(nftRooms)), m_api(std::move(api))
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_lifecycle = connect(app, &QGuiApplication::applicationStateChanged, this,
                              [this](Qt::ApplicationState state) { didChangeAppLifecycleState(appLifecycleStateOf(state)); });
    }
    auto first = loadRecommendations();
    Q_UNUSED(first);
    if (m_chats)
        m_chatsConnection = connect(m_chats.get(), &IRecommendationChatList::rowsChanged, this,
                                    &RecommendationsProvider::updateRecommendations);
}

RecommendationsProvider::~RecommendationsProvider() { dispose(); }

QList<RecommendationAIAssistant> RecommendationsProvider::aiAssistants() const
{
    QList<RecommendationAIAssistant> list;
    for (const Recommendation &record : m_built) {
        if (const auto *assistant = std::get_if<RecommendationAIAssistant>(&record))
            list.append(*assistant);
    }
    return list;
}

QCoro::Task<> RecommendationsProvider::awaitInitRecommendations()
{
    if (m_firstLoadDone)
        return done();
    return [](QPointer<RecommendationsProvider> self) -> QCoro::Task<> {
        if (self && !self->m_firstLoadDone)
            co_await nextSignal(self.data(), &RecommendationsProvider::firstLoadDone);
    }(this);
}

std::optional<Recommendation> RecommendationsProvider::getRecommendationById(const QString &id) const
{
    for (const Recommendation &record : m_built) {
        if (fieldsOf(record).id == id)
            return record;
    }
    return std::nullopt;
}

std::optional<Recommendation> RecommendationsProvider::getRecommendationByRoom(const QString &roomId) const
{
    for (const Recommendation &record : m_built) {
        if (fieldsOf(record).roomId == roomId)
            return record;
    }
    return std::nullopt;
}

int RecommendationsProvider::newCount() const
{
    return int(std::count_if(m_built.cbegin(), m_built.cend(),
                             [](const Recommendation &record) { return fieldsOf(record).isNew; }));
}

void RecommendationsProvider::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state != AppLifecycleState::resumed || m_disposed)
        return;
    auto started = loadRecommendations();
    Q_UNUSED(started);
}

QCoro::Task<> RecommendationsProvider::loadRecommendations()
{
    if (m_loading)
        return done();
    return load(this);
}

QCoro::Task<> RecommendationsProvider::load(QPointer<RecommendationsProvider> self)
{
    self->m_loading = true;
    qCDebug(lcRecommendations) << "Start load recommendations";
    try {
        const std::shared_ptr<ISynapseEverRepository> api = self->m_api ? self->m_api() : nullptr;
        if (api) {
            QList<SynapseEverRecommendation> answer = co_await api->recommendations();
            if (!self)
                co_return;
            self->m_raw = std::move(answer);
            self->build();
            // Named first: a conditional's temporary inside co_await is
            // destroyed twice by some compilers.
            std::shared_ptr<INftRoomRepository> repository = self->m_nftRooms ? self->m_nftRooms() : nullptr;
            co_await fillCollections(self, repository);
        }
        qCDebug(lcRecommendations) << "End load recommendations";
    } catch (...) {
        qCDebug(lcRecommendations).noquote() << Logger::describe(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_loading = false;
    self->finishFirstLoad();
    self->notify();
}

QCoro::Task<> RecommendationsProvider::fillCollections(QPointer<RecommendationsProvider> self,
                                                       std::shared_ptr<INftRoomRepository> repository)
{
    if (!repository)
        co_return;
    for (qsizetype i = 0; self && i < self->m_built.size(); ++i) {
        const auto *record = std::get_if<RecommendationNftRoom>(&self->m_built[i]);
        if (!record)
            continue;
        const QList<NftRoomCollection> collections = record->collections;
        for (qsizetype j = 0; j < collections.size(); ++j) {
            NftRoomCollection entry = co_await repository->nftCollection(collections[j].address, collections[j].joinHint);
            if (!self)
                co_return;
            // A rebuild meanwhile may have put another record here.
            auto *current = i < self->m_built.size() ? std::get_if<RecommendationNftRoom>(&self->m_built[i]) : nullptr;
            if (current && j < current->collections.size() && current->collections[j].address == entry.address)
                current->collections[j] = std::move(entry);
        }
    }
}

void RecommendationsProvider::build()
{
    // The rooms are found in one pass over the chat list: only the ids the
    // records ask for are looked up, each keeping the first row that matches.
    IdIndex byRoomId;
    IdIndex byPartner;
    for (const SynapseEverRecommendation &item : std::as_const(m_raw)) {
        if (item.tag == RecommendationTag::url)
            continue;
        IdIndex &index = isFoundByPartner(item.tag) ? byPartner : byRoomId;
        index.emplace(item.id, index.size());
    }
    std::vector<bool> roomFound(byRoomId.size(), false);
    std::vector<QString> partnerRoom(byPartner.size());
    if (m_chats && (!byRoomId.empty() || !byPartner.empty())) {
        const bool partners = !byPartner.empty();
        m_chats->visitRows([&](const QString &roomId, bool isDirect, const QString &partner) {
            if (const auto room = byRoomId.find(roomId); room != byRoomId.end())
                roomFound[room->second] = true;
            if (partners && isDirect && !partner.isEmpty()) {
                if (const auto found = byPartner.find(partner); found != byPartner.end()) {
                    QString &slot = partnerRoom[found->second];
                    if (slot.isNull())
                        slot = roomId;
                }
            }
        });
    }

    const std::shared_ptr<INftRoomRepository> repository = m_nftRooms ? m_nftRooms() : nullptr;
    m_built.clear();
    m_built.reserve(m_raw.size());
    for (const SynapseEverRecommendation &item : std::as_const(m_raw)) {
        std::optional<QString> roomId;
        if (isFoundByPartner(item.tag)) {
            const QString &room = partnerRoom[byPartner.at(item.id)];
            if (!room.isNull())
                roomId = room;
        } else if (item.tag != RecommendationTag::url && roomFound[byRoomId.at(item.id)]) {
            roomId = item.id;
        }
        Recommendation record = makeRecommendation(item, std::move(roomId));
        if (auto *nftRoom = std::get_if<RecommendationNftRoom>(&record); nftRoom && repository) {
            for (NftRoomCollection &collection : nftRoom->collections) {
                if (auto cached = repository->cachedNftCollection(collection.address, collection.joinHint))
                    collection = std::move(*cached);
            }
        }
        m_built.append(std::move(record));
    }
}

void RecommendationsProvider::updateRecommendations()
{
    build();
    notify();
}

void RecommendationsProvider::finishFirstLoad()
{
    if (m_firstLoadDone)
        return;
    m_firstLoadDone = true;
    emit firstLoadDone();
}

void RecommendationsProvider::notify()
{
    if (!m_disposed)
        emit changed();
}

void RecommendationsProvider::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(m_lifecycle);
    disconnect(m_chatsConnection);
    // Nothing waits for ever on a provider that goes away.
    finishFirstLoad();
}

} // namespace quelt
