// The assistants' list over a chat list and the server's recommendations:
// which assistants show as chats and in what order, the spinner of the
// first load, drafts in the rows, moving to the remote part after a leave,
// and what a tap may start (one opening at a time, none without a wallet).

#include "AllChatsProvider.h"
#include "AppSettingsRepository.h"
#include "ChatMuteRepository.h"
#include "Clock.h"
#include "DigitalPersonsModel.h"
#include "DraftMessageRepository.h"
#include "EventBuilder.h"
#include "EverFakeServer.h"
#include "FakeChatListSource.h"
#include "FakeHomeserverSession.h"
#include "HttpTransport.h"
#include "IChatsNavigation.h"
#include "IRecommendationChatList.h"
#include "IWalletCurrentAccount.h"
#include "InMemorySecureStorage.h"
#include "RecommendationsProvider.h"
#include "S.h"
#include "SynapseEverRepository.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// The chat list's rows as the recommendations read them.
class RowsOfChats final : public IRecommendationChatList {
public:
    explicit RowsOfChats(AllChatsProvider &chats) : m_chats(chats)
    {
        connect(&chats, &AllChatsProvider::rowsRebuilt, this, &IRecommendationChatList::rowsChanged);
    }
    void visitRows(const RowVisitor &visit) const override
    {
        for (const ChatItemRoomModel &row : m_chats.items())
            visit(row.roomId, row.isDirect, row.directPartnerId);
    }

private:
    AllChatsProvider &m_chats;
};

// Records the openings; each one waits until the test lets it end.
class HeldNavigation final : public QObject, public IChatsNavigation {
    Q_OBJECT
public:
    QCoro::Task<> navigateToLocalChat(ChatListRow row) override
    {
        opened << "local:" + row.roomId;
        co_await qCoro(this, &HeldNavigation::release);
    }
    QCoro::Task<> navigateToRemoteGroup(QString roomIdOrAlias, bool) override
    {
        opened << "group:" + roomIdOrAlias;
        co_return;
    }
    QCoro::Task<> navigateToRemoteUser(QString userId, bool replace) override
    {
        opened << QStringLiteral("remote:%1:%2").arg(userId).arg(replace);
        co_await qCoro(this, &HeldNavigation::release);
    }
    QStringList opened;
signals:
    void release();
};

class RecordingMute final : public IChatMuteRepository {
public:
    bool toggleMuteRoom(const QString &roomId) override
    {
        toggled << roomId;
        return true;
    }
    QStringList toggled;
};

class FakeWallet final : public IWalletCurrentAccount {
public:
    bool hasCurrentAccount() const override { return account; }
    bool account = false;
};

class DigitalPersons : public ::testing::Test {
protected:
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        ASSERT_TRUE(ever.start());
        session.set(ever.baseUrl(), QStringLiteral("syt_token"));
        source->ownUserId = "@me:x";
        settings = std::make_shared<AppSettingsRepository>(
            std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    }

    // A direct chat with `bot`; its newest message is `text`.
    void addChat(const QString &roomId, const QString &bot, const QString &text, qint64 ts = 1'000)
    {
        auto &room = source->addRoom(roomId);
        addMember(room, "@me:x", "join");
        addMember(room, bot, "join", bot.mid(1, 4));
        room.appendTimeline({makeEvent({.content = {{"msgtype", "m.text"}, {"body", text}},
                                           .sender = bot, .ts = ts, .eventId = "$m-" + roomId, .roomId = roomId})}, false, {});
        source->partners.insert(roomId, bot);
    }

    void start(const QByteArray &recommendations, bool holdFirstLoad = false)
    {
        ever.fake().script("GET", "_ever/recommendations", EverFakeResponse::text(recommendations));
        if (holdFirstLoad)
            ever.fake().hold("GET", "_ever/recommendations");
        chats = std::make_unique<AllChatsProvider>(source, settings);
        rows = std::make_shared<RowsOfChats>(*chats);
        auto api = std::make_shared<SynapseEverRepository>(session, transport, Clock::system());
        provider = std::make_unique<RecommendationsProvider>(
            rows, [] { return std::shared_ptr<INftRoomRepository>(); },
            [api] { return std::static_pointer_cast<ISynapseEverRepository>(api); });
        if (!holdFirstLoad) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !provider->recommendationsLoading(); }, 5000));
        }
    }

    std::unique_ptr<DigitalPersonsModel> model(DraftMessageRepository *drafts = nullptr)
    {
        DigitalPersonsModel::Services services;
        services.chats = chats.get();
        services.recommendations = provider.get();
        services.drafts = drafts;
        services.mute = &mute;
        services.navigation = &navigation;
        services.wallet = wallet;
        return std::make_unique<DigitalPersonsModel>(std::move(services));
    }

    static QStringList keys(const DigitalPersonsModel &model)
    {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out << model.data(model.index(i), DigitalPersonsModel::KeyRole).toString();
        return out;
    }
    static QString role(const DigitalPersonsModel &model, int row, int role)
    {
        return model.data(model.index(row), role).toString();
    }

    QTemporaryDir dir;
    EverFakeServer ever;
    FakeHomeserverSession session;
    matrix::QtHttpTransport transport;
    std::shared_ptr<FakeChatListSource> source = std::make_shared<FakeChatListSource>();
    std::shared_ptr<AppSettingsRepository> settings;
    std::unique_ptr<AllChatsProvider> chats;
    std::shared_ptr<RowsOfChats> rows;
    std::unique_ptr<RecommendationsProvider> provider;
    HeldNavigation navigation;
    RecordingMute mute;
    std::shared_ptr<FakeWallet> wallet = std::make_shared<FakeWallet>();
};

const QByteArray kThreeBots = R"([
    {"id": "@alpha:x", "title": "Alpha", "tag": "ai-assistant", "logo": "https://logo.example/a.png"},
    {"id": "!room:x", "title": "A room", "tag": "room"},
    {"id": "@beta:x", "title": "Beta", "tag": "ai-assistant"},
    {"id": "@gamma:x", "title": "Gamma", "tag": "ai-assistant"}
])";

TEST_F(DigitalPersons, AssistantsWithAChatComeFirstEachPartInTheServersOrder)
{
    addChat("!dm-gamma:x", "@gamma:x", "hello from gamma", 2'000);
    addChat("!dm-beta:x", "@beta:x", "hello from beta", 1'000);
    start(kThreeBots);
    auto list = model();

    EXPECT_FALSE(list->isLoading());
    EXPECT_EQ(keys(*list), (QStringList{"digital_person_@beta:x", "digital_person_@gamma:x",
                                         "digital_persons_remote_@alpha:x"}));
    // A chat row shows the chat; a remote one only the title and logo.
    EXPECT_EQ(role(*list, 0, DigitalPersonsModel::RoomIdRole), "!dm-beta:x");
    EXPECT_EQ(role(*list, 0, DigitalPersonsModel::MessageRole), "hello from beta");
    EXPECT_TRUE(list->data(list->index(0), DigitalPersonsModel::IsLocalRole).toBool());
    EXPECT_EQ(role(*list, 2, DigitalPersonsModel::NameRole), "Alpha");
    EXPECT_EQ(role(*list, 2, DigitalPersonsModel::AvatarUrlRole), "https://logo.example/a.png");
    EXPECT_EQ(role(*list, 2, DigitalPersonsModel::MessageRole), "");
    EXPECT_EQ(role(*list, 2, DigitalPersonsModel::TimeRole), "");
    EXPECT_FALSE(list->data(list->index(2), DigitalPersonsModel::IsLocalRole).toBool());

    // No assistants at all: an empty list, no spinner.
    source->removeRoom("!dm-beta:x");
    source->removeRoom("!dm-gamma:x");
    start(R"([{"id": "!room:x", "title": "A room", "tag": "room"}])");
    auto empty = model();
    EXPECT_EQ(empty->rowCount(), 0);
    EXPECT_FALSE(empty->isLoading());
}

TEST_F(DigitalPersons, TheSpinnerLastsUntilTheFirstLoadEnds)
{
    addChat("!dm-beta:x", "@beta:x", "hi");
    start(kThreeBots, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ever.fake().heldCount() == 1; }, 5000));
    auto list = model();
    EXPECT_TRUE(list->isLoading());
    EXPECT_EQ(list->rowCount(), 0);

    QSignalSpy loading(list.get(), &DigitalPersonsModel::loadingChanged);
    ever.fake().releaseHeld(EverFakeResponse::text(kThreeBots));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isLoading(); }, 5000));
    EXPECT_EQ(loading.size(), 1);
    EXPECT_EQ(keys(*list), (QStringList{"digital_person_@beta:x", "digital_persons_remote_@alpha:x",
                                         "digital_persons_remote_@gamma:x"}));
}

TEST_F(DigitalPersons, ALeftChatMovesItsAssistantToTheRemotePartAndANewOneWaitsForANewList)
{
    addChat("!dm-beta:x", "@beta:x", "hi");
    start(kThreeBots);
    auto list = model();
    ASSERT_EQ(keys(*list).first(), "digital_person_@beta:x");

    // The chat list drops the row once the leave came back.
    source->removeRoom("!dm-beta:x");
    source->sync({"!dm-beta:x"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keys(*list).contains("digital_person_@beta:x"); }, 5000));
    EXPECT_EQ(keys(*list), (QStringList{"digital_persons_remote_@alpha:x", "digital_persons_remote_@beta:x",
                                         "digital_persons_remote_@gamma:x"}));

    // A chat started with an assistant meanwhile is matched to its row at
    // the next change, as the bots were copied with their rooms.
    addChat("!dm-alpha:x", "@alpha:x", "new");
    source->sync({"!dm-alpha:x"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return chats->items().size() == 1; }, 5000));
    QTest::qWait(50);
    EXPECT_FALSE(keys(*list).contains("digital_person_@alpha:x"))
        << "the copy of the bots is taken once, before this chat existed";
    auto reopened = model();
    EXPECT_EQ(keys(*reopened).first(), "digital_person_@alpha:x");
}

TEST_F(DigitalPersons, ADraftTakesTheMessageLine)
{
    addChat("!dm-beta:x", "@beta:x", "the last message");
    start(kThreeBots);
    auto storage = std::make_shared<InMemorySecureStorage>();
    DraftMessageRepository drafts("@me:x", storage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drafts.isLoaded(); }, 5000));
    auto list = model(&drafts);
    EXPECT_EQ(role(*list, 0, DigitalPersonsModel::MessageRole), "the last message");

    QSignalSpy changed(list.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(list.get(), &QAbstractItemModel::modelReset);
    auto stored = drafts.setMessage("!dm-beta:x", "half a thought");
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.size() > 0; }, 5000));
    EXPECT_EQ(reset.size(), 0) << "the rows stay: only what they show changes";
    EXPECT_EQ(role(*list, 0, DigitalPersonsModel::AuthorRole), "Draft");
    EXPECT_EQ(role(*list, 0, DigitalPersonsModel::MessageRole), "half a thought");
}

TEST_F(DigitalPersons, ATapNeedsAWalletAndStartsOneOpeningAtATime)
{
    addChat("!dm-beta:x", "@beta:x", "hi");
    start(kThreeBots);
    auto list = model();
    QSignalSpy walletNeeded(list.get(), &DigitalPersonsModel::walletNeeded);
    QSignalSpy navigated(list.get(), &DigitalPersonsModel::navigated);

    // Without an account: the alert, and nothing opens.
    list->open(0);
    EXPECT_EQ(walletNeeded.size(), 1);
    EXPECT_TRUE(navigation.opened.isEmpty());
    EXPECT_FALSE(list->isNavigating());

    // With one: a double tap opens once; the list closes when it ends.
    wallet->account = true;
    list->open(0);
    list->open(0);
    list->open(1);
    EXPECT_EQ(navigation.opened, QStringList{"local:!dm-beta:x"});
    EXPECT_TRUE(list->isNavigating());
    EXPECT_EQ(navigated.size(), 0);
    emit navigation.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigated.size() == 1; }, 5000));
    EXPECT_FALSE(list->isNavigating());

    // A remote assistant starts its chat by its user id, replacing the open one.
    list->open(1);
    EXPECT_EQ(navigation.opened.last(), "remote:@alpha:x:1");
    emit navigation.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigated.size() == 2; }, 5000));
    EXPECT_EQ(walletNeeded.size(), 1);
}

TEST_F(DigitalPersons, MuteAndLeaveReachOnlyAssistantsWithAChat)
{
    addChat("!dm-beta:x", "@beta:x", "hi");
    start(kThreeBots);
    auto list = model();
    list->toggleMute(1);
    list->toggleMute(0);
    EXPECT_EQ(mute.toggled, QStringList{"!dm-beta:x"});
    // Only an assistant's own chat is left.
    EXPECT_FALSE(list->leave(""));
    addChat("!other:x", "@someone:x", "not an assistant");
    source->sync({"!other:x"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return chats->items().size() == 2; }, 5000));
    chats->select("!other:x");
    EXPECT_FALSE(list->leave("!other:x"));
    // Not the open chat: the chats pane stays; the open one: it closes.
    EXPECT_FALSE(list->leave("!dm-beta:x"));
    chats->select("!dm-beta:x");
    EXPECT_TRUE(list->leave("!dm-beta:x"));
}

} // namespace

#include "DigitalPersonsTest.moc"
