// The chat list rows over rooms held in the test: which event a row shows,
// what reaches the view on a rebuild, mentions and selection.

#include "AllChatsProvider.h"
#include "AppSettingsRepository.h"
#include "Await.h"
#include "ChatRowEvents.h"
#include "EventBuilder.h"
#include "FakeChatListSource.h"
#include "FakeRoomEventSource.h"
#include "MatrixRoomExtension.h"
#include "S.h"

#include <QAbstractItemModelTester>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using matrix::EventStatus;
using matrix::MatrixEvent;

namespace {

// kMe is the account the tests look through: it goes into the source's ownUserId, and rooms add it
// as a member named "Me". kBob is the other member and the default sender of text(), so a message
// counts as someone else's unless a test passes kMe.
const QString kMe = QStringLiteral("@me:example.org");
const QString kBob = QStringLiteral("@bob:example.org");

// Builds a plain m.text message. It takes no room id: room() stamps one on its timeline, while a
// test that appends to a room or fills the store by itself sets roomId on the event first.
MatrixEvent text(const QString &id, const QString &body, qint64 ts = 1'000, const QString &sender = kBob,
                 QJsonObject extra = {})
{
    QJsonObject content{{"msgtype", "m.text"}, {"body", body}};
    // QJsonObject::insert replaces the value of a key that exists, so extra can override msgtype
    // and body as well as add relations or a formatted body.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        content.insert(it.key(), it.value());
    return makeEvent({.content = content, .sender = sender, .ts = ts, .eventId = id});
}

// A message whose relation type is m.thread. It has text like other messages, so the relation is
// all that keeps it out of a row.
MatrixEvent threadReply(const QString &id, const QString &root)
{
    return text(id, "in thread", 5'000, kBob,
                {{"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", root}}}});
}

// Carries both texts of a Matrix edit: the outer body with its "* " prefix for clients that ignore
// edits, and the replacement under m.new_content. A row has to take the second, so the prefix must
// not turn up in expected texts.
MatrixEvent edit(const QString &id, const QString &target, const QString &body, qint64 ts)
{
    return text(id, "* " + body, ts, kBob,
                {{"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", body}}},
                 {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", target}}}});
}

// The event keeps the type m.room.encrypted and has no readable body, as a message does while it
// cannot be decrypted.
MatrixEvent encrypted(const QString &id)
{
    return makeEvent({.type = "m.room.encrypted",
                      .content = {{"algorithm", "m.megolm.v1.aes-sha2"}, {"ciphertext", "AAAA"}, {"session_id", "s"}},
                      .eventId = id});
}

// Sender and state key are the same user, so this is somebody joining by themselves. It serves as
// the system event that rows hide or show by setting.
MatrixEvent member(const QString &id, const QString &userId)
{
    return makeEvent({.type = "m.room.member", .content = {{"membership", "join"}}, .sender = userId,
                      .eventId = id, .stateKey = userId});
}

// The target's id sits in the content under "redacts". The target event itself stays as it was, so
// whoever picks a row's event has to connect the two.
MatrixEvent redaction(const QString &id, const QString &target)
{
    return makeEvent({.type = "m.room.redaction", .content = {{"redacts", target}}, .eventId = id});
}

// The plain body is just "hi", so a mention can be found through formatted_body and nowhere else.
MatrixEvent mention(const QString &id, const QString &html)
{
    return text(id, "hi", 2'000, kBob, {{"format", "org.matrix.custom.html"}, {"formatted_body", html}});
}

// The bound only ends a run that would never settle; a list of thousands of
// rooms under the sanitizers on a loaded machine takes tens of seconds.
void settle(AllChatsProvider &provider, int boundMs = 5000)
{
    // Running out of time is not reported here. The function simply returns, and the expectations
    // after the call judge whatever state was reached.
    QDeadlineTimer deadline(boundMs);
    // The loop turns once before the flag is read, so events already queued are delivered even
    // when the provider says at that moment that no work is running.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (provider.isBackgroundWorkRunning() && !deadline.hasExpired());
}

// The room ids a view that follows the list's insertions, removals and
// single-row moves shows.
struct ViewMirror {
    // Copied from the model once at construction and afterwards changed by the signal handlers
    // alone. A wrong or missing signal therefore leaves it different from the model for good.
    QStringList rows;
    // Ends the connections with the mirror.
    QObject context;
    explicit ViewMirror(AllChatsProvider &provider)
    {
        for (int i = 0; i < provider.rowCount(); ++i)
            rows << provider.index(i).data(AllChatsProvider::RoomIdRole).toString();
        // rowsInserted comes after the insertion, so the new rows can already be read from the
        // provider. Going upwards from first puts each id at its final place, without a later
        // insertion shifting it.
        QObject::connect(&provider, &QAbstractItemModel::rowsInserted, &context,
                         [this, &provider](const QModelIndex &, int first, int last) {
                             for (int i = first; i <= last; ++i)
                                 rows.insert(i, provider.index(i).data(AllChatsProvider::RoomIdRole).toString());
                         });
        QObject::connect(&provider, &QAbstractItemModel::rowsRemoved, &context,
                         [this](const QModelIndex &, int first, int last) { rows.remove(first, last - first + 1); });
        QObject::connect(&provider, &QAbstractItemModel::rowsMoved, &context,
                         [this](const QModelIndex &, int start, int end, const QModelIndex &, int row) {
                             // The handler below moves one id per signal, so a move of a block of
                             // rows would corrupt the mirror and is reported here.
                             EXPECT_EQ(start, end);
                             // Qt gives the destination as counted before the row is taken out,
                             // while QList::move wants the final index. Moving row 0 of a, b, c to
                             // the end arrives as row 3 and becomes move(0, 2), giving b, c, a. A
                             // move upwards needs no correction.
                             rows.move(start, row > start ? row - 1 : row);
                         });
    }
    // The handlers capture this, so a copy would get no updates of its own while the signals went
    // on writing to the first object.
    ViewMirror(const ViewMirror &) = delete;
    ViewMirror &operator=(const ViewMirror &) = delete;
};

// Keeps what a provider is built from: the settings and the fake source of rooms. A test fills the
// source, builds a provider over it, then changes the source, announces that with a sync, settles
// and reads the rows. GoogleTest makes a new fixture for each test, so rooms and settings do not
// carry over.
class AllChats : public ::testing::Test {
protected:
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        source->ownUserId = kMe;
        // The settings file lies in the fixture's temporary directory, so a test starts from the
        // defaults and leaves nothing behind for the next one.
        preferences = std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat);
        settings = std::make_shared<AppSettingsRepository>(preferences);
    }

    // The timeline is taken by value because its events are stamped with the room id before they
    // are appended. It has to be ordered oldest first. The member names "Me" and "Bob" are the
    // ones that tests of the author's name expect.
    matrix::Room &room(const QString &id, QList<MatrixEvent> timeline = {})
    {
        auto &r = source->addRoom(id);
        addMember(r, kMe, "join", "Me");
        addMember(r, kBob, "join", "Bob");
        for (auto &e : timeline)
            e.roomId = id;
        r.appendTimeline(timeline, false, {});
        return r;
    }

    // The way to get a provider whose first build has ended. Tests that look at a build half done,
    // or that hold back answers, construct the provider directly, since the settling here would
    // already run the event loop.
    std::unique_ptr<AllChatsProvider> makeProvider()
    {
        auto provider = std::make_unique<AllChatsProvider>(source, settings);
        // Warning mode logs a broken model rule instead of aborting. The tester is attached before
        // settling, so rows that change after the constructor are checked too.
        tester = std::make_unique<QAbstractItemModelTester>(provider.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        settle(*provider);
        return provider;
    }

    // The pointer leads into the provider's own list, so a rebuild can leave it stale. Look the
    // row up again after each sync. It is null when the room has no row.
    static const ChatItemRoomModel *row(const AllChatsProvider &provider, const QString &roomId)
    {
        for (const auto &item : provider.items())
            if (item.roomId == roomId)
                return &item;
        return nullptr;
    }

    QTemporaryDir dir;
    std::shared_ptr<QSettings> preferences;
    std::shared_ptr<AppSettingsRepository> settings;
    std::shared_ptr<FakeChatListSource> source = std::make_shared<FakeChatListSource>();
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST(ChatRowEvents, WhatARowMayShow)
{
    struct Case {
        const char *name;
        MatrixEvent event;
        EventStatus status;
        bool hidden; // with system events hidden
        bool shown;  // with system events shown
    };
    // What marks an event as removed is redacted_because in its unsigned data. The encrypted one
    // below keeps its ciphertext, so this mark alone separates it from "$e", which does show.
    auto redacted = text("$r", "");
    redacted.unsignedData.insert("redacted_because", QJsonObject{{"type", "m.room.redaction"}});
    auto redactedEncrypted = encrypted("$re");
    redactedEncrypted.unsignedData.insert("redacted_because", QJsonObject{{"type", "m.room.redaction"}});
    // Three outcomes appear here. Messages, edits and undecryptable messages show under both
    // settings. Removed messages and membership changes show only along with system events. Failed
    // sends, thread replies, redactions and call candidates show under neither.
    const QList<Case> cases{
        {"a message", text("$m", "hi"), EventStatus::Synced, true, true},
        {"a message still sending", text("$m", "hi"), EventStatus::Sending, true, true},
        {"a failed send", text("$m", "hi"), EventStatus::Error, false, false},
        {"a thread reply", threadReply("$t", "$root"), EventStatus::Synced, false, false},
        {"an undecryptable message", encrypted("$e"), EventStatus::Synced, true, true},
        {"a redacted encrypted event", redactedEncrypted, EventStatus::Synced, false, true},
        {"a redacted message", redacted, EventStatus::Synced, false, true},
        {"a membership change", member("$j", kBob), EventStatus::Synced, false, true},
        {"a redaction", redaction("$x", "$m"), EventStatus::Synced, false, false},
        {"a call candidate", makeEvent({.type = "m.call.candidates"}), EventStatus::Synced, false, false},
        {"an edit", edit("$ed", "$m", "new", 2'000), EventStatus::Synced, true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChatRowEvents::isValidVisibleEvent(c.event, c.status, false), c.hidden) << c.name;
        EXPECT_EQ(ChatRowEvents::isValidVisibleEvent(c.event, c.status, true), c.shown) << c.name;
    }
}

TEST(ChatRowEvents, MentionsFromAnyPermalinkAnchorOfTheBody)
{
    const QString base = QStringLiteral("https://matrix.to/");
    struct Case {
        const char *name;
        QString html;
        bool mentioned;
    };
    // The false cases mark the limits of the match. "@me:example.org.evil" begins with the own id,
    // so comparing prefixes would be wrong. An anchor with another attribute before href is not
    // taken, and the bare id without an anchor is no mention even inside formatted_body.
    const QList<Case> cases{
        {"first anchor", R"(<a href="https://matrix.to/#/@me:example.org">Me</a> hi)", true},
        {"second anchor", R"(<a href="https://matrix.to/#/@bob:example.org">Bob</a> and <a href="https://matrix.to/#/@me:example.org">Me</a>)", true},
        {"percent-encoded", R"(<a href="https://matrix.to/#/%40me%3Aexample.org">Me</a>)", true},
        {"someone else", R"(<a href="https://matrix.to/#/@bob:example.org">Bob</a>)", false},
        {"a longer id", R"(<a href="https://matrix.to/#/@me:example.org.evil">x</a>)", false},
        {"other host", R"(<a href="https://evil.example/#/@me:example.org">x</a>)", false},
        {"extra attribute", R"(<a class="x" href="https://matrix.to/#/@me:example.org">x</a>)", false},
        {"plain text only", "@me:example.org", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatRowEvents::mentionsUser(mention("$m", c.html), kMe, base), c.mentioned) << c.name;
    // A body that is not text mentions nobody.
    auto odd = text("$o", "x", 1, kBob, {{"formatted_body", 42}});
    EXPECT_FALSE(ChatRowEvents::mentionsUser(odd, kMe, base));
}

// Each case puts its timeline into the room and its older copies into the store, builds a new
// provider and reads the one row. An empty expected id means that the row exists but has neither
// an event nor a text.
TEST_F(AllChats, TheRowShowsTheNewestEventThatCounts)
{
    struct Case {
        const char *name;
        QList<MatrixEvent> timeline; // oldest first; the last is the room's newest
        QList<MatrixEvent> stored;   // newest first
        QString expected;            // row event id; empty: none
    };
    // Where the newest event cannot show, the stored ones count from the newest down. With $x
    // removing $b, the stored $e is passed over because it replaces $b, then $b itself, which
    // leaves $a. With $x removing the unrelated $z, nothing else is lost: the newest edit $e2
    // stays, and in the last case $b follows once the thread reply $t is skipped.
    const QList<Case> cases{
        {"plain message", {text("$a", "a", 1), text("$b", "b", 2)}, {}, "$b"},
        {"thread reply is skipped", {text("$a", "a", 1), threadReply("$t", "$a")}, {threadReply("$t", "$a"), text("$a", "a", 1)}, "$a"},
        {"undecryptable message shows", {text("$a", "a", 1), encrypted("$e")}, {}, "$e"},
        {"only state events with system lines hidden", {member("$j", kBob)}, {member("$j", kBob), member("$k", kMe)}, ""},
        {"a redaction falls back to the newest edit of the message",
         {text("$a", "a", 1), edit("$e1", "$a", "one", 2), edit("$e2", "$a", "two", 3), redaction("$x", "$z")},
         {redaction("$x", "$z"), edit("$e2", "$a", "two", 3), edit("$e1", "$a", "one", 2), text("$a", "a", 1)},
         "$e2"},
        {"a removed message gives way to the one before it",
         {text("$a", "a", 1), text("$b", "b", 2), redaction("$x", "$b")},
         {redaction("$x", "$b"), text("$b", "b", 2), text("$a", "a", 1)},
         "$a"},
        {"the edits of a removed message go with it",
         {text("$a", "a", 1), text("$b", "b", 2), edit("$e", "$b", "bee", 3), redaction("$x", "$b")},
         {redaction("$x", "$b"), edit("$e", "$b", "bee", 3), text("$b", "b", 2), text("$a", "a", 1)},
         "$a"},
        {"an edit of another message does not stand in",
         {text("$a", "a", 1), text("$b", "b", 2), redaction("$x", "$z")},
         {redaction("$x", "$z"), threadReply("$t", "$q"), text("$b", "b", 2), text("$a", "a", 1)},
         "$b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new source per case, because all cases use the same room id and would otherwise add to
        // the room of the case before.
        source = std::make_shared<FakeChatListSource>();
        source->ownUserId = kMe;
        room("!r:example.org", c.timeline);
        QList<MatrixEvent> stored = c.stored;
        // room() stamps its timeline but not the store's events, so they get their room id here.
        for (auto &e : stored)
            e.roomId = "!r:example.org";
        // The store has to be filled before makeProvider(), which builds and settles at once and
        // may search it.
        source->stored.insert("!r:example.org", stored);
        auto provider = makeProvider();
        const auto *r = row(*provider, "!r:example.org");
        ASSERT_NE(r, nullptr);
        // A null QString equals an empty one, so a row without an event compares equal to the
        // expected "".
        EXPECT_EQ(r->lastEvent ? r->lastEvent->eventId : QString(), c.expected);
        EXPECT_EQ(r->messageText.has_value(), !c.expected.isEmpty());
    }
}

TEST_F(AllChats, RebuildsReachTheViewAsADiffKeyedByRoom)
{
    room("!a:example.org", {text("$a1", "first a", 1)});
    room("!b:example.org", {text("$b1", "first b", 1)});
    room("!c:example.org", {text("$c1", "first c", 1)});
    auto provider = makeProvider();
    ASSERT_EQ(provider->rowCount(), 3);
    // Qt carries a persistent index along through insertions, removals and moves, and a reset
    // would invalidate it. It therefore shows whether the view could follow !c's row through the
    // syncs.
    const QPersistentModelIndex kept = provider->index(2); // !c
    // The spies are created after the first build has settled, so they count only what the syncs
    // below cause.
    QSignalSpy resets(provider.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(provider.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(provider.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(provider.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy rebuilt(provider.get(), &AllChatsProvider::rowsRebuilt);

    // A sync: !b leaves, !d arrives, !c gets a message.
    source->removeRoom("!b:example.org");
    room("!d:example.org", {text("$d1", "hello d", 1)});
    auto *c = source->find("!c:example.org");
    c->appendTimeline({makeEvent({.content = {{"msgtype", "m.text"}, {"body", "second c"}}, .ts = 2, .eventId = "$c2",
                                  .roomId = "!c:example.org"})},
                      false, {});
    // One sync announces all three changes, which is why a single rowsRebuilt is expected further
    // down.
    source->sync();
    settle(*provider);

    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(rebuilt.count(), 1);
    // !a did not change and !d arrives as an insertion, which leaves !c as the one row with new
    // content.
    ASSERT_EQ(changed.count(), 1) << "only the row whose content changed";
    EXPECT_TRUE(kept.isValid());
    EXPECT_EQ(kept.data(AllChatsProvider::RoomIdRole).toString(), "!c:example.org");
    EXPECT_EQ(kept.data(AllChatsProvider::MessageTextRole).toString(), "second c");
    QStringList order;
    for (int i = 0; i < provider->rowCount(); ++i)
        order << provider->index(i).data(AllChatsProvider::RoomIdRole).toString();
    EXPECT_EQ(order, (QStringList{"!a:example.org", "!c:example.org", "!d:example.org"}));

    // The client reorders its rooms: rows move, nothing is reset.
    std::swap(source->roomList[0], source->roomList[2]);
    // The swap turns a, c, d into d, c, a. !c keeps the middle place, so the persistent index is
    // expected at row 1.
    source->sync();
    settle(*provider);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(provider->index(0).data(AllChatsProvider::RoomIdRole).toString(), "!d:example.org");
    EXPECT_EQ(kept.row(), 1);
    // A sync that changes nothing shown changes no row.
    changed.clear();
    source->sync();
    settle(*provider);
    EXPECT_EQ(changed.count(), 0);

    // A sync naming the rooms it touched rebuilds those rows, wherever they moved.
    auto *a = source->find("!a:example.org");
    a->appendTimeline({makeEvent({.content = {{"msgtype", "m.text"}, {"body", "second a"}}, .ts = 3, .eventId = "$a2",
                                  .roomId = "!a:example.org"})},
                      false, {});
    // The raised count has to reach the same row as the new message, as "3", and both together may
    // cause just one dataChanged.
    a->setCounts(3, 0);
    // The order goes from d, c, a to c, d, a, while the sync below names only !a. The places of
    // the two rooms that were not named must be brought up to date as well.
    std::swap(source->roomList[0], source->roomList[1]);
    source->sync({"!a:example.org"});
    settle(*provider);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changed.count(), 1);
    order.clear();
    for (int i = 0; i < provider->rowCount(); ++i)
        order << provider->index(i).data(AllChatsProvider::RoomIdRole).toString();
    EXPECT_EQ(order, (QStringList{"!c:example.org", "!d:example.org", "!a:example.org"}));
    EXPECT_EQ(provider->index(2).data(AllChatsProvider::MessageTextRole).toString(), "second a");
    EXPECT_EQ(provider->index(2).data(AllChatsProvider::UnreadTextRole).toString(), "3");
}

// A mirror of the rows kept only from the model's change signals must match
// the model, and the model the client's rooms, after every sync.
TEST_F(AllChats, RandomSyncsReachTheViewAsConsistentDiffs)
{
    // The fixed seed gives the same run of steps each time, so a failure at a given step can be
    // repeated.
    QRandomGenerator random(20261217);
    // The number only grows, so an id never comes back after its room was removed and a row cannot
    // be taken for an earlier one.
    int next = 0;
    auto addRoom = [&] {
        const QString id = QStringLiteral("!r%1:example.org").arg(next++);
        room(id, {text("$" + id, "first", 1)});
    };
    for (int i = 0; i < 8; ++i)
        addRoom();
    auto provider = makeProvider();
    const ViewMirror view(*provider);
    const QStringList &mirror = view.rows;
    QSignalSpy resets(provider.get(), &QAbstractItemModel::modelReset);
    for (int step = 0; step < 200; ++step) {
        QStringList touched;
        switch (random.bounded(4)) {
        case 0:
            addRoom();
            break;
        case 1:
            // The last room is never removed. The other cases draw an index below the list's size
            // and need at least one room for that.
            if (source->roomList.size() > 1)
                source->removeRoom(source->roomList.at(random.bounded(int(source->roomList.size())))->id());
            break;
        case 2: {
            // Both draws may give the same index. The swap then does nothing, and the step checks
            // a sync without a change.
            const int a = random.bounded(int(source->roomList.size()));
            const int b = random.bounded(int(source->roomList.size()));
            std::swap(source->roomList[a], source->roomList[b]);
            break;
        }
        default: {
            auto &r = *source->roomList.at(random.bounded(int(source->roomList.size())));
            // The timestamp grows with the step and starts above the 1 of the first messages, so
            // the new message is the room's latest by time as well as by position.
            auto e = text(QStringLiteral("$s%1").arg(step), QStringLiteral("step %1").arg(step), 10 + step);
            e.roomId = r.id();
            r.appendTimeline({e}, false, {});
            touched << r.id();
        }
        }
        // touched is empty for added, removed and swapped rooms. When it is passed all the same,
        // the provider has to find those changes without being told the rooms.
        if (random.bounded(2))
            source->sync(touched);
        else
            source->sync();
        settle(*provider);
        QStringList expected;
        for (const auto &r : source->roomList)
            expected << r->id();
        QStringList shown;
        for (int i = 0; i < provider->rowCount(); ++i)
            shown << provider->index(i).data(AllChatsProvider::RoomIdRole).toString();
        // ASSERT rather than EXPECT: once the rows are out of step, the following steps would only
        // repeat the failure.
        ASSERT_EQ(shown, expected) << "step " << step;
        ASSERT_EQ(mirror, expected) << "step " << step;
        for (const auto &id : touched) {
            // A step that names a room does not remove it, so the row is there and can be used
            // without a null check.
            const auto *r = row(*provider, id);
            ASSERT_EQ(r->messageText.value_or(""), QStringLiteral("step %1").arg(step));
        }
    }
    EXPECT_EQ(resets.count(), 0);
}

// The rows in a list view: syncs add, remove and move delegates, but the
// delegates of rooms that stay are never made again.
TEST_F(AllChats, ListDelegatesSurviveSyncs)
{
    for (const char *id : {"!a:example.org", "!b:example.org", "!c:example.org"})
        room(id, {text(QStringLiteral("$%1").arg(id), "hello", 1)});
    auto provider = makeProvider();
    QQmlApplicationEngine engine;
    // The name must be set before the QML is loaded, because the list view binds to it while it is
    // created. The engine is declared after the provider and so destroyed before it, which keeps
    // the view from outliving its model.
    engine.rootContext()->setContextProperty("chats", provider.get());
    // Each delegate raises "made" when it is completed. The number never falls, so a delegate
    // destroyed and created again shows up as one too many. Three rows of 20 pixels fit the window
    // easily, so the view needs a delegate for each.
    engine.loadData(R"(
        import QtQuick
        Window {
            width: 300; height: 600; visible: true
            property int made: 0
            property alias list: list
            ListView {
                id: list
                anchors.fill: parent
                model: chats
                delegate: Text {
                    width: 300; height: 20
                    text: model.name + ": " + model.messageText
                    Component.onCompleted: made += 1
                }
            }
        }
    )");
    ASSERT_EQ(engine.rootObjects().size(), 1);
    QObject *window = engine.rootObjects().first();
    QDeadlineTimer shown(5000);
    while (window->property("made").toInt() < 3 && !shown.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(window->property("made").toInt(), 3);

    // A new message in one room, a room added, another removed, a reorder.
    auto *a = source->find("!a:example.org");
    auto e = text("$a2", "new words", 2);
    e.roomId = "!a:example.org";
    a->appendTimeline({e}, false, {});
    room("!d:example.org", {text("$d", "hi", 1)});
    source->removeRoom("!b:example.org");
    // With !d added and !b gone the rooms are a, c, d, and the swap makes them c, a, d. One sync
    // thus carries a changed row, an insertion, a removal and a move.
    std::swap(source->roomList[0], source->roomList[1]);
    source->sync();
    settle(*provider);
    // The view lays out on its next frame.
    QDeadlineTimer deadline(5000);
    while (window->property("made").toInt() < 4 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The loop above stops as soon as the fourth delegate exists. These extra turns give delegates
    // made needlessly the time to appear, so that the count below can catch them.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(window->property("made").toInt(), 4) << "only the new room's delegate is made";
    auto *list = window->property("list").value<QObject *>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("count").toInt(), 3);
}

TEST_F(AllChats, RowFields)
{
    auto &direct = room("!dm:example.org", {text("$mine", "sent by me", 5'000, kMe)});
    // Replaces the membership that room() set, so the direct chat has to take its name and picture
    // from this newer state: "Bobby" and not "Bob".
    direct.setState(stateEvent("m.room.member", kBob,
                               {{"membership", "join"}, {"displayname", "Bobby"}, {"avatar_url", "mxc://hs/bobpic"}}, kBob,
                               1'000, "$bob-member"));
    direct.setCounts(1500, 0);
    // A partner makes the room a direct chat. Further down the own user is entered as partner, and
    // that is what makes a room the saved messages.
    source->partners.insert("!dm:example.org", kBob);
    source->muted.insert("!dm:example.org");

    auto &saved = room("!saved:example.org", {text("$note", "note to self", 5'000, kMe)});
    saved.setAccountData("m.tag", QJsonObject{{"tags", QJsonObject{{"m.favourite", QJsonObject{}}}}});
    source->partners.insert("!saved:example.org", kMe);
    auto &invite = room("!inv:example.org");
    invite.setMembership("invite");
    room("!md:example.org", {text("$md", "**bold** and `code`", 6'000)});
    // The closing asterisks lie far behind the cut. The row is expected to hold exactly the first
    // 512 letters and nothing of the markup.
    room("!long:example.org", {text("$long", QString(100'000, 'x') + "**", 6'000)});

    auto provider = makeProvider();
    const auto *dm = row(*provider, "!dm:example.org");
    ASSERT_NE(dm, nullptr);
    EXPECT_TRUE(dm->isDirect);
    EXPECT_EQ(dm->name, "Bobby");
    EXPECT_EQ(dm->avatarUrl.value_or(""), "https://hs.example/thumb/hs/bobpic?side=224");
    // A count of 1500 is shortened to thousands with one decimal and a comma.
    EXPECT_EQ(dm->unreadText.value_or(""), "1,5K");
    EXPECT_TRUE(dm->isMuted);
    EXPECT_TRUE(dm->isMy);
    EXPECT_FALSE(dm->isRead) << "nobody else has read it";
    EXPECT_EQ(dm->time, QDateTime::fromMSecsSinceEpoch(5'000));

    const auto *notes = row(*provider, "!saved:example.org");
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->isSavedMessages);
    EXPECT_FALSE(notes->isRead);
    EXPECT_EQ(provider->savedMessagesCount(), 1);
    EXPECT_TRUE(row(*provider, "!inv:example.org")->isInvite);
    EXPECT_FALSE(row(*provider, "!inv:example.org")->isJoining);
    // A join under way shows on the invitation's row until it has ended.
    source->joining.insert("!inv:example.org");
    // The set of rooms being joined belongs to the source and not to the room, so the sync names
    // the invitation to have its row built again.
    source->sync({"!inv:example.org"});
    settle(*provider);
    EXPECT_TRUE(row(*provider, "!inv:example.org")->isJoining);
    source->joining.clear();
    source->sync({"!inv:example.org"});
    settle(*provider);
    EXPECT_FALSE(row(*provider, "!inv:example.org")->isJoining);
    // The row shows what a reader sees of the markdown.
    EXPECT_EQ(row(*provider, "!md:example.org")->messageText.value_or(""), "bold and code");
    // A huge body is cut to what one line can show.
    EXPECT_EQ(row(*provider, "!long:example.org")->messageText.value_or(""), QString(512, 'x'));
    EXPECT_FALSE(row(*provider, "!inv:example.org")->unreadText.has_value());

    // The own receipt does not count as read; Bob's does.
    source->find("!dm:example.org")->addReadReceipt(kMe, "$mine", 6'000, {});
    source->sync();
    settle(*provider);
    EXPECT_FALSE(row(*provider, "!dm:example.org")->isRead);
    source->find("!dm:example.org")->addReadReceipt(kBob, "$mine", 7'000, {});
    source->sync();
    settle(*provider);
    EXPECT_TRUE(row(*provider, "!dm:example.org")->isRead);

    // Push rules are account data: the row follows without its room changing.
    source->muted.clear();
    // Muting and direct chats are held outside the room objects. The change is therefore announced
    // through syncAccountData() instead of a sync that names rooms.
    source->syncAccountData();
    settle(*provider);
    EXPECT_FALSE(row(*provider, "!dm:example.org")->isMuted);
    source->partners.remove("!dm:example.org");
    source->syncAccountData();
    settle(*provider);
    EXPECT_FALSE(row(*provider, "!dm:example.org")->isDirect);
    // Put back so that the chatRows() check below finds Bob as the partner again.
    source->partners.insert("!dm:example.org", kBob);
    source->syncAccountData();
    settle(*provider);

    // chatRows() keeps the order in which the rooms were added: the direct chat first, the saved
    // messages second, five rooms in all.
    const auto rows = provider->chatRows();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].directPartnerId, kBob);
    EXPECT_TRUE(rows[1].isSavedMessages);
}

// Every-room rebuilds take over what a row read from its room's state only
// while that state and the row's event are unchanged: each step below keeps
// or changes one of them, and the row must show what a fresh build shows.
TEST_F(AllChats, RebuiltRowsFollowTheStateAndEventOfTheirRoom)
{
    auto &r = room("!a:example.org", {text("$b1", "from bob", 1'000)});
    r.setState(stateEvent("m.room.name", "", {{"name", "First"}}, kBob, 1, "$n1"));
    auto provider = makeProvider();
    struct Step {
        const char *what;
        std::function<void(matrix::Room &)> change;
        QString name, author, text;
    };
    // The steps build on each other: "Robert" stays the author after the room is renamed. In the
    // last step the state is the same but the sender is another, so an author name kept on the
    // strength of unchanged state alone would still read "Robert" instead of "Me".
    const std::vector<Step> steps{
        {"nothing changed", [](matrix::Room &) {}, "First", "Bob", "from bob"},
        {"the author renamed",
         [](matrix::Room &room) {
             room.setState(stateEvent("m.room.member", kBob, {{"membership", "join"}, {"displayname", "Robert"}}, kBob,
                                      2, "$bob2"));
         },
         "First", "Robert", "from bob"},
        {"the room renamed",
         [](matrix::Room &room) { room.setState(stateEvent("m.room.name", "", {{"name", "Second"}}, kBob, 3, "$n2")); },
         "Second", "Robert", "from bob"},
        {"a message of another member, state unchanged",
         [](matrix::Room &room) {
             auto mine = text("$m1", "from me", 4'000, kMe);
             mine.roomId = room.id();
             room.appendTimeline({mine}, false, {});
         },
         "Second", "Me", "from me"},
    };
    for (const auto &step : steps) {
        step.change(*source->find("!a:example.org"));
        // No room is named, so this takes the path that rebuilds all rows and may take over
        // earlier readings.
        source->sync();
        settle(*provider);
        const auto *shown = row(*provider, "!a:example.org");
        ASSERT_NE(shown, nullptr) << step.what;
        EXPECT_EQ(shown->name, step.name) << step.what;
        EXPECT_EQ(shown->authorName.value_or(""), step.author) << step.what;
        EXPECT_EQ(shown->messageText.value_or(""), step.text) << step.what;
    }
}

TEST_F(AllChats, MentionsAreCheckedOnlyWhereTheUnreadCountChanged)
{
    auto &a = room("!a:example.org", {text("$a1", "x", 1)});
    room("!quiet:example.org", {text("$q1", "x", 1)});
    // Two unread messages, while the room holds only $a1. The held events cannot settle the
    // question, so the source is asked once. !quiet has no unread count and causes no request.
    a.setCounts(2, 0);
    source->unread.insert("!a:example.org",
                          {text("$plain", "no mention"),
                           mention("$m", R"(<a href="https://matrix.to/#/@bob:example.org">Bob</a> <a href="https://matrix.to/#/@me:example.org">Me</a>)")});
    auto provider = makeProvider();
    // Created after the first build, so the mention found there is not counted. The one signal
    // expected at the end is its removal.
    QSignalSpy mentionsChanged(provider.get(), &AllChatsProvider::mentionsChanged);
    EXPECT_EQ(source->unreadRequests, 1);
    EXPECT_TRUE(provider->mentions().contains("!a:example.org"));
    EXPECT_TRUE(provider->index(0).data(AllChatsProvider::HasMentionRole).toBool());

    // Syncs that leave the counts alone ask nothing.
    source->sync();
    source->sync();
    settle(*provider);
    EXPECT_EQ(source->unreadRequests, 1);
    EXPECT_EQ(mentionsChanged.count(), 0);

    // Read elsewhere: the mention goes without a request.
    source->find("!a:example.org")->setCounts(0, 0);
    source->sync();
    settle(*provider);
    EXPECT_EQ(source->unreadRequests, 1);
    EXPECT_TRUE(provider->mentions().isEmpty());
    EXPECT_EQ(mentionsChanged.count(), 1);
}

TEST_F(AllChats, AnOlderMentionCheckDoesNotOverwriteANewerOne)
{
    // The room holds none of its unread messages: both checks ask the server.
    auto &a = room("!a:example.org", {redaction("$x", "$gone")});
    a.setCounts(1, 0);
    source->unread.insert("!a:example.org", {mention("$m", R"(<a href="https://matrix.to/#/@me:example.org">Me</a>)")});
    // Keeps the answers waiting until releaseUnread(), so that the test can choose the order in
    // which they arrive.
    source->holdUnread = true;
    // Built without makeProvider(), whose settling would run the event loop before the second
    // count is set.
    auto provider = std::make_unique<AllChatsProvider>(source, settings);
    // A second message arrives while the first check waits; it mentions nobody.
    source->find("!a:example.org")->setCounts(2, 0);
    // Replaces the answer with the mention. The first request was made while that one was in
    // place, so accepting the late answer would bring the mention back.
    source->unread.insert("!a:example.org", {text("$n", "plain"), text("$o", "plain")});
    source->sync();
    EXPECT_EQ(source->unreadRequests, 2);
    // The newer check answers first, the older one last.
    source->releaseUnread(2);
    // Lets the newer answer be handled before the older one is released. Without this turn both
    // could be taken up together and the order would not be tested.
    QCoreApplication::processEvents();
    source->releaseUnread(1);
    settle(*provider);
    EXPECT_TRUE(provider->mentions().isEmpty()) << "the check of the older count must not decide";
}

// A room's history, oldest first: plain messages, one of them mentioning
// the user, with hidden events between them.
struct History {
    // The number of messages, not of events: history() adds reactions between them.
    int messages = 0;
    // The index of the mentioning message, counted from the oldest; -1 gives a history without
    // one.
    int mentionAt = -1;
    // Puts the room's creation event in front, which proves that nothing older exists.
    bool fromCreation = false;
};

// Messages get the ids $e0, $e1 and so on. A list built here always holds more events than
// messages once there are two of them, so code that counts events as unread messages gives wrong
// answers.
QList<MatrixEvent> history(const History &h)
{
    QList<MatrixEvent> out;
    if (h.fromCreation)
        out << makeEvent({.type = "m.room.create", .content = {{"creator", kBob}}, .sender = kBob, .eventId = "$create",
                          .stateKey = ""});
    for (int i = 0; i < h.messages; ++i) {
        const QString id = QStringLiteral("$e%1").arg(i);
        out << (i == h.mentionAt ? mention(id, R"(<a href="https://matrix.to/#/@me:example.org">Me</a>)")
                                 : text(id, "plain", 10 + i));
        // A reaction follows $e1, $e4, $e7 and so on. Eight messages thus make 11 events, and
        // forty make 53.
        if (i % 3 == 1)
            out << makeEvent({.type = "m.reaction",
                              .content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"},
                                                                       {"event_id", id}, {"key", "+1"}}}},
                              .eventId = id + "r"});
    }
    return out;
}

// What the server's history pages give, newest first, three events a page.
bool mentionedTheServersWay(const matrix::Room &room, const QList<MatrixEvent> &oldestFirst,
                            QList<MatrixEvent> &unread)
{
    FakeRoomEventSource server;
    QList<MatrixEvent> newestFirst(oldestFirst.crbegin(), oldestFirst.crend());
    // The token of a page is the index of its first event. For 11 events the pages start at 0, 3,
    // 6 and 9; the last holds two events and has no end token, which tells the reader that the
    // history is over.
    for (int i = 0; i < newestFirst.size(); i += 3) {
        MessagesPage page{newestFirst.mid(i, 3), QString::number(i), std::nullopt};
        if (i + 3 < newestFirst.size())
            page.end = QString::number(i + 3);
        server.pages << page;
    }
    // The room's unread count must be set before this call. The messages go back to the caller
    // too, who hands them to the fake source as its answer.
    unread = await(MatrixRoomExtension::unreadMessages(room, server));
    for (const auto &event : std::as_const(unread))
        if (ChatRowEvents::mentionsUser(event, kMe, QStringLiteral("https://matrix.to/")))
            return true;
    return false;
}

TEST_F(AllChats, MentionsFromHeldEventsEqualTheServersAnswer)
{
    struct Case {
        const char *name;
        History history;
        qint64 count;
        int held;   // newest events of the history the room's window holds
        int stored; // newest events of the history its store holds
        int serverRequests;
    };
    constexpr int kWindow = matrix::Room::kRecentTimeline;
    // In the first three cases the unread messages are $e5 to $e7, so a mention in $e5 counts and
    // one in $e4 does not. A window of 4 events holds three messages, too few for a count of 6,
    // hence one request. A count of 9 over four messages needs none, because the window reaches
    // the creation event. Thirty stored events cannot contain 35 messages, so that case asks as
    // well.
    const Case cases[] = {
        {"mention among the unread held", {.messages = 8, .mentionAt = 6}, 3, 12, 0, 0},
        {"mention just older than the unread", {.messages = 8, .mentionAt = 4}, 3, 12, 0, 0},
        {"mention at the oldest unread", {.messages = 8, .mentionAt = 5}, 3, 12, 0, 0},
        {"window shorter than the count", {.messages = 8, .mentionAt = 1}, 6, 4, 0, 1},
        {"window from the room's creation", {.messages = 4, .mentionAt = 0, .fromCreation = true}, 9, 20, 0, 0},
        {"the store holds the rest", {.messages = 40, .mentionAt = 20}, 25, kWindow, 60, 0},
        {"the store holds too little", {.messages = 40, .mentionAt = 12}, 35, kWindow, 30, 1},
        {"the store does not join on", {.messages = 40, .mentionAt = 12}, 25, kWindow, 15, 1},
    };
    for (const auto &c : cases) {
        source = std::make_shared<FakeChatListSource>();
        source->ownUserId = kMe;
        const auto all = history(c.history);
        // Takes the newest events of the history. A window larger than the history starts at 0: 11
        // events with 12 held would otherwise give -1.
        auto &r = room("!r:example.org", all.mid(std::max<qsizetype>(0, all.size() - c.held)));
        r.setCounts(c.count, 0);
        // The store's copy joins on to the window, as a sync stores both.
        const QList<MatrixEvent> newestFirst(all.crbegin(), all.crend());
        source->stored.insert("!r:example.org", newestFirst.mid(0, c.stored));
        QList<MatrixEvent> unread;
        const bool expected = mentionedTheServersWay(r, all, unread);
        // The fake source answers with the same messages the paged history gave. The expected
        // result is thus the same whether the provider asks or decides from held events, and the
        // request count tells which it did.
        source->unread.insert("!r:example.org", unread);

        auto provider = makeProvider();
        EXPECT_EQ(provider->mentions().contains("!r:example.org"), expected) << c.name;
        EXPECT_EQ(source->unreadRequests, c.serverRequests) << c.name;
    }
}

TEST_F(AllChats, MentionChecksAreRememberedAcrossStarts)
{
    const QString me = R"(<a href="https://matrix.to/#/@me:example.org">Me</a>)";
    // The room holds too little to answer: the first start asks the server.
    auto &far = room("!far:example.org", {member("$j", kBob), text("$f1", "plain", 20)});
    // Three are unread but the room holds one message beside a membership change, and the store is
    // empty.
    far.setCounts(3, 0);
    source->unread.insert("!far:example.org", {text("$f1", "plain", 20), mention("$f0", me), text("$fx", "plain")});
    auto &near = room("!near:example.org", {text("$n1", "plain"), mention("$n2", me)});
    near.setCounts(1, 0);
    // Its message cannot be read yet: whatever is found now is not kept.
    auto &locked = room("!locked:example.org", {encrypted("$c1")});
    locked.setCounts(1, 0);
    auto provider = makeProvider();
    // The one request is for !far. !near answers from its newest message, and !locked neither asks
    // nor turns up among the mentions.
    EXPECT_EQ(source->unreadRequests, 1);
    EXPECT_EQ(provider->mentions(), (QSet<QString>{"!far:example.org", "!near:example.org"}));
    // The answers are kept with the source, keyed by room id, and so outlive the provider. That
    // !locked is missing makes a later start check it again.
    const auto kept = source->notes.value(AllChatsProvider::kMentionNotesKey);
    EXPECT_EQ(QSet<QString>(kept.keyBegin(), kept.keyEnd()), (QSet<QString>{"!far:example.org", "!near:example.org"}));
    // Destroying the provider and building another over the same source stands for a restart of
    // the program. What carries over is what the source holds.
    provider.reset();

    // A start with nothing new asks nothing.
    provider = makeProvider();
    EXPECT_EQ(source->unreadRequests, 1);
    EXPECT_EQ(provider->mentions(), (QSet<QString>{"!far:example.org", "!near:example.org"}));
    provider.reset();

    // A new plain message on top: the earlier answer covers the older ones.
    QList<MatrixEvent> next{text("$f2", "plain", 30)};
    next.first().roomId = "!far:example.org";
    source->find("!far:example.org")->appendTimeline(next, false, {});
    // Four unread now: the new $f2, which the room holds, and the three that the earlier check
    // covered. Together they give the answer without a request.
    source->find("!far:example.org")->setCounts(4, 0);
    provider = makeProvider();
    EXPECT_EQ(source->unreadRequests, 1);
    EXPECT_TRUE(provider->mentions().contains("!far:example.org"));

    // Read up to the newest message: one left, which mentions nobody. The
    // earlier answer no longer covers it, and the window answers.
    source->find("!far:example.org")->setCounts(1, 0);
    // With a count of 1 the unread part is $f2 alone. The mention in $f0 lies among the messages
    // now read, so holding on to the earlier answer would keep a mention that is gone.
    source->sync({"!far:example.org"});
    settle(*provider);
    EXPECT_EQ(source->unreadRequests, 1);
    EXPECT_FALSE(provider->mentions().contains("!far:example.org"));
}

TEST_F(AllChats, SelectionAndTheSystemEventsSetting)
{
    // A membership change is all the room and its store have, so the row stays without an event
    // until system events are shown.
    room("!a:example.org", {member("$j", kBob)});
    source->stored.insert("!a:example.org", {member("$j", kBob)});
    auto provider = makeProvider();
    EXPECT_FALSE(row(*provider, "!a:example.org")->lastEvent.has_value());
    // Compared with later as it stands, because what matters is that no search is added, not how
    // many the first build took.
    const int searches = source->storedRequests;
    // A room known to hold nothing visible is not searched again.
    source->sync();
    settle(*provider);
    EXPECT_EQ(source->storedRequests, searches);

    // The rows must follow the setting by themselves: no sync is sent between this and the checks.
    await(settings->setShowSystemEvents(true));
    settle(*provider);
    ASSERT_TRUE(row(*provider, "!a:example.org")->lastEvent.has_value());
    EXPECT_EQ(row(*provider, "!a:example.org")->lastEvent->eventId, "$j");

    QSignalSpy selected(provider.get(), &AllChatsProvider::selectedRoomIdChanged);
    QSignalSpy changed(provider.get(), &QAbstractItemModel::dataChanged);
    provider->select("!a:example.org");
    // Selecting the room that is already selected must neither send the signal again nor touch a
    // row.
    provider->select("!a:example.org");
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(provider->index(0).data(AllChatsProvider::IsSelectedRole).toBool());
    // A null id clears the selection, which counts as a change of its own.
    provider->select(QString());
    EXPECT_EQ(selected.count(), 2);
    EXPECT_EQ(provider->selectedRoomId(), QString());

    // After disposal syncs rebuild nothing.
    provider->dispose();
    QSignalSpy rebuilt(provider.get(), &AllChatsProvider::rowsRebuilt);
    source->sync();
    settle(*provider);
    EXPECT_EQ(rebuilt.count(), 0);
}

TEST_F(AllChats, ARememberedRowEventIsLoadedWhenTheNewestNoLongerCounts)
{
    room("!a:example.org", {text("$a1", "shown", 1)});
    auto provider = makeProvider();
    ASSERT_EQ(row(*provider, "!a:example.org")->lastEvent->eventId, "$a1");
    auto shown = text("$a1", "shown", 1);
    shown.roomId = "!a:example.org";
    // Lets the source hand out the event by its id, which is how a row can get back the event it
    // showed before without searching the store.
    source->loadable.insert("$a1", shown);
    auto reply = threadReply("$t", "$a1");
    reply.roomId = "!a:example.org";
    source->find("!a:example.org")->appendTimeline({reply}, false, {});
    source->sync();
    settle(*provider);
    // The thread reply is now the newest event but may not be shown. One load by id brings $a1
    // back, and the store is left alone.
    EXPECT_EQ(source->loadRequests, 1);
    EXPECT_EQ(source->storedRequests, 0);
    EXPECT_EQ(row(*provider, "!a:example.org")->lastEvent->eventId, "$a1");

    // Syncs that bring nothing new to the room ask for nothing.
    source->sync();
    settle(*provider);
    EXPECT_EQ(source->loadRequests, 1);

    // Another thread reply, and the event can no longer be loaded: the
    // stored events are searched instead.
    source->loadable.clear();
    auto second = threadReply("$t2", "$a1");
    second.roomId = "!a:example.org";
    source->find("!a:example.org")->appendTimeline({second}, false, {});
    // Newest first, so the search passes both thread replies before it reaches $a1.
    source->stored.insert("!a:example.org", {second, reply, shown});
    source->sync();
    settle(*provider);
    EXPECT_EQ(source->loadRequests, 2);
    // Only a lower bound, since the number of searches is not part of what is promised here. The
    // second load attempt above fails because loadable is empty.
    EXPECT_GE(source->storedRequests, 1);
    EXPECT_EQ(row(*provider, "!a:example.org")->lastEvent->eventId, "$a1");
}

// The row shows what the reader sees of the newest message: an edit's new
// text, and once a message is removed, the one before it, even when the
// removed message's stored copy still holds its text.
TEST_F(AllChats, EditsShowTheirNewTextAndRemovedMessagesLeaveTheRow)
{
    room("!a:example.org", {text("$a1", "first", 1), text("$a2", "second", 2)});
    auto provider = makeProvider();
    ASSERT_EQ(row(*provider, "!a:example.org")->messageText.value_or(""), "second");

    auto changed = edit("$e", "$a2", "second, better", 3);
    changed.roomId = "!a:example.org";
    source->find("!a:example.org")->appendTimeline({changed}, false, {});
    source->sync({"!a:example.org"});
    settle(*provider);
    // The replacement text without the "* " that the edit's outer body carries.
    EXPECT_EQ(row(*provider, "!a:example.org")->messageText.value_or(""), "second, better");

    // The message is removed: the edit that stood for it goes too. The
    // client still hands out the edit's and the message's copies as stored.
    auto removal = redaction("$x", "$a2");
    removal.roomId = "!a:example.org";
    source->find("!a:example.org")->appendTimeline({removal}, false, {});
    auto first = text("$a1", "first", 1);
    auto second = text("$a2", "second", 2);
    for (auto *e : {&first, &second})
        e->roomId = "!a:example.org";
    // Loading the remembered edit succeeds and gives an event that still has its text and no mark
    // of removal. The row must learn from $x that $a2 is gone and that $e, which replaces it, goes
    // as well.
    source->loadable.insert("$e", changed);
    source->loadable.insert("$a2", second);
    source->stored.insert("!a:example.org", {removal, changed, second, first});
    source->sync({"!a:example.org"});
    settle(*provider);
    const auto *r = row(*provider, "!a:example.org");
    ASSERT_TRUE(r->lastEvent.has_value());
    EXPECT_EQ(r->lastEvent->eventId, "$a1");
    EXPECT_EQ(r->messageText.value_or(""), "first");
}


// Many rooms of every kind a row tells apart: direct chats with their
// partner's name and picture, invitations, unread counts (some with a
// mention held in the room), own messages read or not by the partner, muted
// rooms, markdown, and rooms whose newest event is a member change with a
// message only in the store.
void addManyRooms(FakeChatListSource &source, int from, int to)
{
    const QString me = R"(<a href="https://matrix.to/#/@me:example.org">Me</a>)";
    // All of a room follows from its number, whatever the source or the range. The tests rely on
    // this when they compare one large list with several short ones over the same numbers.
    for (int i = from; i < to; ++i) {
        const QString id = QStringLiteral("!many%1:example.org").arg(i);
        auto &r = source.addRoom(id);
        addMember(r, kMe, "join", "Me");
        addMember(r, kBob, "join", i % 2 ? "Bob" : "Robert");
        // Invitations end here with no timeline, name, partner or count. This comes first, so room
        // 77 is an invitation although 7 divides it too.
        if (i % 11 == 0) {
            r.setMembership("invite");
            continue;
        }
        if (i % 7 == 0) {
            source.partners.insert(id, kBob);
            r.setState(stateEvent("m.room.member", kBob,
                                  {{"membership", "join"}, {"displayname", QStringLiteral("Bob %1").arg(i)},
                                   {"avatar_url", QStringLiteral("mxc://hs/pic%1").arg(i)}},
                                  kBob, 1'000, QStringLiteral("$bob%1").arg(i)));
        } else {
            r.setState(stateEvent("m.room.name", "", {{"name", QStringLiteral("Room %1").arg(i)}}, kBob, 1,
                                  QStringLiteral("$name%1").arg(i)));
        }
        if (i % 17 == 0)
            source.muted.insert(id);
        const qint64 ts = 1'000'000 - i;
        const QString body = i % 4 == 0 ? QStringLiteral("**bold** %1").arg(i) : QStringLiteral("plain %1").arg(i);
        // Own messages come before mentions: room 13 gets a mention, while room 65 is divisible by
        // both 5 and 13 and gets an own message.
        MatrixEvent newest = i % 5 == 0 ? text(QStringLiteral("$own%1").arg(i), body, ts, kMe)
                             : i % 13 == 0 ? mention(QStringLiteral("$mention%1").arg(i), me)
                                           : text(QStringLiteral("$text%1").arg(i), body, ts);
        QList<MatrixEvent> timeline{text(QStringLiteral("$older%1").arg(i), "older", ts - 1), newest};
        // The timeline is replaced by the member change alone, so with system events hidden the
        // row has to fetch its text from the store. Room 19 is one of these and must show "from
        // the store".
        if (i % 19 == 0) {
            auto joined = member(QStringLiteral("$joined%1").arg(i), QStringLiteral("@guest%1:example.org").arg(i));
            joined.roomId = id;
            source.stored.insert(id, {joined, text(QStringLiteral("$kept%1").arg(i), "from the store", ts - 2)});
            timeline = {joined};
        }
        for (auto &event : timeline)
            event.roomId = id;
        r.appendTimeline(timeline, false, {});
        // A number divisible by 10 is also divisible by 5, so Bob's receipt falls on an own
        // message. Room 10 thus counts as read by the partner and room 5 does not.
        if (i % 10 == 0)
            r.addReadReceipt(kBob, newest.eventId, ts + 1, {});
        // Mention rooms get a count of 1, which their newest message alone can answer. The others
        // get 2 to 6: room 4 has five unread but holds two messages, so its window is too short.
        // Multiples of 3 have no count, so the mention in room 39 is not unread.
        if (i % 3 != 0)
            r.setCounts(i % 13 == 0 ? 1 : i % 6 + 1, 0);
    }
}

// The row of each room as the reader sees it, and its place.
void expectSameRows(const QList<ChatItemRoomModel> &shown, const QList<ChatItemRoomModel> &expected)
{
    // ASSERT leaves this function but not the test that called it. Checking the sizes first keeps
    // the index below in range for both lists.
    ASSERT_EQ(shown.size(), expected.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(shown.at(i).roomId, expected.at(i).roomId) << "row " << i;
        ASSERT_TRUE(shown.at(i).sameAs(expected.at(i))) << "row " << i << " " << qPrintable(shown.at(i).roomId);
    }
}

// A list of more rooms than one pass builds at once: it is built while the
// event loop runs, shows its top rows first, and ends with the rows, unread
// counts, mentions and previews that lists of at most that many rooms (built
// in one go) give for the same rooms.
TEST_F(AllChats, AManyRoomListIsBuiltInSlicesWithTheRowsOfOneGo)
{
    // Tied to the provider's own limit, so the list stays long enough to be built in slices if
    // that limit changes.
    constexpr int kRooms = 4 * AllChatsProvider::kSlicedAbove;
    addManyRooms(*source, 0, kRooms);
    // makeProvider() would settle the whole build before the number of rows present at once could
    // be read.
    auto provider = std::make_unique<AllChatsProvider>(source, settings);
    // The top rows are there at once, the others follow.
    const int atOnce = provider->rowCount();
    EXPECT_GT(atOnce, 0);
    EXPECT_LT(atOnce, kRooms) << "the constructor built every row in one go";
    QAbstractItemModelTester tester(provider.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    QList<std::pair<int, int>> insertions;
    QObject::connect(provider.get(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) { insertions << std::pair{first, last}; });
    // Stays at -1 if the timer never fires, and the comparison with atOnce then fails.
    int rowsWhenTheLoopRan = -1;
    // A zero timer fires when the event loop gets its turn. If a single pass built the remaining
    // rows first, the timer would already see all of them.
    QTimer::singleShot(0, [&] { rowsWhenTheLoopRan = provider->rowCount(); });
    settle(*provider, 120'000);
    ASSERT_EQ(provider->rowCount(), kRooms);
    EXPECT_LT(rowsWhenTheLoopRan, kRooms) << "the event loop waited for the whole list";
    EXPECT_GE(rowsWhenTheLoopRan, atOnce);
    ASSERT_FALSE(insertions.isEmpty());
    // The first insertion starts right after the rows the constructor gave, and the last ends at
    // the final index, so rows already on screen are not pushed down.
    EXPECT_EQ(insertions.first().first, atOnce) << "rows are added below those shown";
    EXPECT_EQ(insertions.last().second, kRooms - 1);

    QList<ChatItemRoomModel> expected;
    QSet<QString> expectedMentions;
    int savedMessages = 0;
    // Each part has exactly as many rooms as the limit allows in one pass. Parts are joined in the
    // order of their numbers, so entry i of expected is room i, just as in the large list.
    for (int from = 0; from < kRooms; from += AllChatsProvider::kSlicedAbove) {
        auto part = std::make_shared<FakeChatListSource>();
        part->ownUserId = kMe;
        addManyRooms(*part, from, from + AllChatsProvider::kSlicedAbove);
        AllChatsProvider inOneGo(part, settings);
        // Read before settling, so the rows can only come from the constructor.
        EXPECT_EQ(inOneGo.rowCount(), AllChatsProvider::kSlicedAbove) << "built in the constructor";
        // The rows are there, but mentions and texts from the store may still be on their way.
        settle(inOneGo, 120'000);
        expected += inOneGo.items();
        expectedMentions += inOneGo.mentions();
        savedMessages += inOneGo.savedMessagesCount();
    }
    expectSameRows(provider->items(), expected);
    EXPECT_EQ(provider->mentions(), expectedMentions);
    // Two empty sets would be equal as well, so the comparison means something only if mentions
    // were found.
    EXPECT_FALSE(expectedMentions.isEmpty());
    for (int i = 0; i < kRooms; ++i)
        ASSERT_EQ(provider->index(i).data(AllChatsProvider::HasMentionRole).toBool(),
                  expectedMentions.contains(provider->items().at(i).roomId))
            << "row " << i;
    EXPECT_EQ(provider->savedMessagesCount(), savedMessages);
    EXPECT_EQ(provider->items().at(19).messageText.value_or(""), "from the store");
}

// Syncs and removals while a large list is being built: what they changed
// reaches the rows, the view's diff stays consistent, and the list ends as a
// list built afresh over the same rooms.
TEST_F(AllChats, ChangesWhileAManyRoomListIsBuiltReachItsRows)
{
    constexpr int kRooms = 4 * AllChatsProvider::kSlicedAbove;
    addManyRooms(*source, 0, kRooms);
    auto provider = std::make_unique<AllChatsProvider>(source, settings);
    QAbstractItemModelTester tester(provider.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    const ViewMirror view(*provider);
    const QStringList &mirror = view.rows;
    // Appends a message newer than any from addManyRooms(), whose timestamps stay at or below
    // 1,000,000, and sets an unread count that those rooms never get. It returns the room id for
    // the list of touched rooms.
    auto message = [&](int room, const QString &body) {
        auto *r = source->find(QStringLiteral("!many%1:example.org").arg(room));
        auto e = text("$new" + body, body, 2'000'000);
        e.roomId = r->id();
        r->appendTimeline({e}, false, {});
        r->setCounts(7, 0);
        return r->id();
    };
    bool changed = false;
    // Makes all changes from within the event loop, between two slices. An ASSERT that fails in
    // here leaves just the lambda, with changed still false.
    QTimer::singleShot(0, [&] {
        // Rows built already and rows still to come.
        ASSERT_GT(provider->rowCount(), 0);
        ASSERT_LT(provider->rowCount(), kRooms);
        // Room 1 stands near the top and the other near the end, so one change is aimed at a row
        // already built and one at a row still to come. The two removals below are spread the same
        // way.
        QStringList touched{message(1, "early"), message(kRooms - 2, "late")};
        source->removeRoom(QStringLiteral("!many2:example.org"));
        source->removeRoom(QStringLiteral("!many%1:example.org").arg(kRooms - 3));
        addManyRooms(*source, kRooms, kRooms + 1);
        // Brings the newly added room to the top and room 0 to the bottom, so the order changes
        // across the built and the unbuilt part.
        std::swap(source->roomList[0], source->roomList[source->roomList.size() - 1]);
        // The new room is named along with the two messages. The removed rooms are not, and their
        // rows have to go without it.
        touched << QStringLiteral("!many%1:example.org").arg(kRooms);
        source->sync(touched);
        changed = true;
    });
    settle(*provider, 120'000);
    ASSERT_TRUE(changed);
    QStringList order;
    for (const auto &r : source->roomList)
        order << r->id();
    // The mirror began with the rows of the constructor, so this holds only if the signals of the
    // remaining build and of the sync fit together without a gap.
    EXPECT_EQ(mirror, order);
    EXPECT_EQ(row(*provider, "!many1:example.org")->messageText.value_or(""), "early");
    EXPECT_EQ(row(*provider, QStringLiteral("!many%1:example.org").arg(kRooms - 2))->unreadText.value_or(""), "7");
    // Built over the source as it is now, in the usual way and without changes in between, which
    // makes it the measure for the provider that was disturbed.
    AllChatsProvider afresh(source, settings);
    settle(afresh, 120'000);
    expectSameRows(provider->items(), afresh.items());
    EXPECT_EQ(provider->mentions(), afresh.mentions());
}

// Put away or destroyed while a large list is being built, the provider
// stops building and nothing it left behind runs on.
TEST_F(AllChats, AManyRoomListBuildEndsWithItsProvider)
{
    constexpr int kRooms = 4 * AllChatsProvider::kSlicedAbove;
    addManyRooms(*source, 0, kRooms);
    // The same rooms serve both rounds: the first puts the provider away and keeps it, the second
    // destroys it in the middle of its build.
    for (const bool destroy : {false, true}) {
        auto provider = std::make_unique<AllChatsProvider>(source, settings);
        // If all rows were there already, no slice would be waiting and the rest of the round
        // would prove nothing.
        ASSERT_LT(provider->rowCount(), kRooms) << "built in one go";
        bool ended = false;
        QTimer::singleShot(0, [&] {
            if (destroy)
                provider.reset();
            else
                provider->dispose();
            ended = true;
        });
        QDeadlineTimer deadline(5000);
        // settle() cannot be used here, because it reads the provider after each turn and the
        // timer may just have destroyed it.
        while (!ended && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(ended);
        // The slice that was waiting comes back on the next turns.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        if (!destroy) {
            // Should the work go on, settle() ends at its bound with the flag still set, and the
            // next line fails.
            settle(*provider);
            EXPECT_FALSE(provider->isBackgroundWorkRunning()) << "a put away provider stops";
            // Fewer rows than rooms shows that the build was broken off and did not merely finish
            // early.
            EXPECT_LT(provider->rowCount(), kRooms);
        }
    }
}

} // namespace
