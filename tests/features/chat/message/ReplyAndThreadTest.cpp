// Quoted messages and thread summaries: who is shown, which text, what a
// missing or edited quoted message looks like, the count with "+", the
// six newest repliers with the newest on top, and the unread-mention mark.

#include "Await.h"
#include "ChatMessageItemRelations.h"
#include "ChatMessageReplyModel.h"
#include "ChatMessageThreadSummary.h"
#include "ChatMessagesListModel.h"
#include "EventBuilder.h"
#include "IRoomEventSource.h"
#include "MatrixQueltLocalizations.h"
#include "QmlTestHelper.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

const QString kMe = QStringLiteral("@me:example.org");
const QString kRoom = QStringLiteral("!room:example.org");

// Builds an m.text message in kRoom. The keys of extra are merged into the top level of the
// content, which is where a relation or a formatted body belongs.
matrix::MatrixEvent text(const QString &id, const QString &sender, const QString &body, qint64 ts,
                         const QJsonObject &extra = {})
{
    QJsonObject content{{"msgtype", "m.text"}, {"body", body}};
    // QJsonObject::insert replaces the value of a key that is already there, so an extra that
    // carried its own "body" would win over the body argument.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        content.insert(it.key(), it.value());
    return makeEvent({.content = content, .sender = sender, .ts = ts, .eventId = id, .roomId = kRoom});
}

// A plain reply names its target under m.in_reply_to and carries no rel_type, which is what tells
// it apart from the thread relation below. Both use the key m.relates_to, so one extra object
// holds one of them, not both.
QJsonObject replyTo(const QString &id)
{
    return {{"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", id}}}}}};
}

// A thread reply names the root of the thread, not the message before it, so all replies of one
// thread carry the same event_id.
QJsonObject inThread(const QString &root)
{
    return {{"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", root}}}};
}

QJsonObject mentioning(const QString &userId)
{
    return {{"format", "org.matrix.custom.html"},
            {"formatted_body", QString("<a href=\"https://matrix.to/#/%1\">name</a> look").arg(userId)}};
}

// The list shows an edited message as its newest edit with the edit's new
// content.
matrix::MatrixEvent shownEdit(const matrix::MatrixEvent &edit)
{
    // The copy keeps the edit's own id, sender and time; only the content is swapped. An edit
    // without m.new_content would end with an empty content, since toObject() of a missing value
    // is an empty object.
    auto shown = edit;
    shown.content = edit.content.value("m.new_content").toObject();
    return shown;
}

// Wraps an event as one row of the list. The original stays in item.event even when an edit is
// given, so a row made from "$q" with the edit "$q2" is still found under "$q".
ChatUiModel messageItem(const matrix::MatrixEvent &event, const std::optional<matrix::MatrixEvent> &edit = {},
                        QList<SharedEvent> thread = {})
{
    ChatMessageUiModel item{.event = std::make_shared<const matrix::MatrixEvent>(event)};
    if (edit) {
        // replacement and isEdited are set together, so a row made here is either edited with its
        // text at hand or not edited at all.
        item.replacement = std::make_shared<const matrix::MatrixEvent>(shownEdit(*edit));
        item.isEdited = true;
    }
    item.threadEvents = std::move(thread);
    return item;
}

// Replies newest first: reply n from sender "@u<n % senders>".
QList<matrix::MatrixEvent> replies(int count, int senders, qint64 newestTs = 100'000)
{
    QList<matrix::MatrixEvent> out;
    // n counts back in time: replies(7, 7) gives "$r0" from @u0 at 100000 down to "$r6" from @u6
    // at 99994, and replies(5, 1) gives five replies that all come from @u0.
    for (int n = 0; n < count; ++n)
        out << text(QString("$r%1").arg(n), QString("@u%1:example.org").arg(n % senders), QString("reply %1").arg(n),
                    newestTs - n, inThread("$root"));
    return out;
}

TEST(ThreadSummary, TheNewestSixRepliersWithTheNewestOnTop)
{
    // Seven different senders among the newest replies.
    const auto events = replies(7, 7);
    // Seven senders compete for six places, so the one who drops out must be @u6, whose reply is
    // the oldest. Empty receipts keep read state out of this test.
    const auto info = ChatMessageThreadSummary::info(events, kMe, {}, "https://matrix.to/", {});
    ASSERT_EQ(info.avatars.size(), 6);
    QStringList order;
    for (const auto &avatar : info.avatars)
        order << avatar.senderId;
    // Drawn left to right, each over the one before: the newest last.
    EXPECT_EQ(order, (QStringList{"@u5:example.org", "@u4:example.org", "@u3:example.org", "@u2:example.org",
                                  "@u1:example.org", "@u0:example.org"}));
    // The widths here and below fit 20 for the first avatar and 10 for each further one, as they
    // overlap: 20 + 5 * 10 = 70 for six, 20 for one.
    EXPECT_EQ(info.stackWidth, 70);
    // One sender replying many times is one avatar.
    const auto single = ChatMessageThreadSummary::info(replies(5, 1), kMe, {}, "https://matrix.to/", {});
    // Avatars are counted by sender and not by reply: five replies from @u0 collapse into one
    // entry.
    EXPECT_EQ(single.avatars.size(), 1);
    EXPECT_EQ(single.stackWidth, 20);

    // The flag, not the number, brings the "+": it says that the server holds more replies than
    // the ones counted.
    EXPECT_EQ(ChatMessageThreadSummary::countText(100, true), "100+");
    EXPECT_EQ(ChatMessageThreadSummary::countText(3, false), "3");
}

// Two things end the unread part of a thread: a reply of the user's own, and a receipt from
// somebody other than the mention's sender. Each case places one mention before or behind such a
// boundary.
TEST(ThreadSummary, OnlyAMentionNewerThanTheNewestReadReplyMarks)
{
    const QString bob = "@bob:example.org";
    const QString carol = "@carol:example.org";
    // Newest first: carol mentions me (3000), my own reply (2000), bob
    // mentions me (1000).
    const QList<matrix::MatrixEvent> mentionThenOwn{
        text("$c", carol, "hey", 3000, mentioning(kMe)),
        text("$mine", kMe, "me", 2000),
        text("$b", bob, "hey", 1000, mentioning(kMe)),
    };
    // The same events without carol's mention: the user's own reply at 2000 is now the newest and
    // bob's mention at 1000 lies behind it, so it counts as read.
    const QList<matrix::MatrixEvent> ownThenMention{mentionThenOwn[1], mentionThenOwn[2]};
    struct Case {
        const char *what;
        QList<matrix::MatrixEvent> events;
        // Receipts are keyed by user id and hold the event read and the time of reading. Time 3500
        // lies after carol's mention at 3000.
        RoomReceipts receipts;
        bool mention;
    };
    // Three cases use the same mention and the same receipt {"$c", 3500} and change only its
    // owner: bob and the user clear the mark, carol, who sent the mention, does not.
    const Case cases[] = {
        {"a mention newer than my own reply", mentionThenOwn, {}, true},
        {"a mention older than my own reply", ownThenMention, {}, false},
        {"a mention another member's receipt covers",
         {mentionThenOwn[0]}, {.global = {{bob, {"$c", 3500}}}}, false},
        {"a mention of somebody else", {text("$x", carol, "hey", 3000, mentioning(bob))}, {}, false},
        // The receipt a server sets for the sender of every message does not
        // make his reply read; the user's own receipt does.
        {"a mention only its sender's receipt covers",
         {mentionThenOwn[0]}, {.global = {{carol, {"$c", 3500}}}}, true},
        {"a mention the user's own receipt covers", {mentionThenOwn[0]}, {.global = {{kMe, {"$c", 3500}}}}, false},
    };
    // The case's description is streamed into the failure message, because the line number is the
    // same for all cases.
    for (const Case &c : cases)
        EXPECT_EQ(ChatMessageThreadSummary::info(c.events, kMe, c.receipts, "https://matrix.to/", {}).mention, c.mention)
            << c.what;
}

// Serves one quoted message and its edits, a page of thread replies, or
// nothing.
class FakeEventSource : public IRoomEventSource {
public:
    // Answers each event() call whatever id is asked for, so a test sets it before a reply model
    // starts its fetch. An empty optional stands for a message the server does not know.
    std::optional<matrix::MatrixEvent> served;
    // Handed out for m.replace without a look at the target id, so edits left from an earlier step
    // would be applied to the next message as well.
    QList<matrix::MatrixEvent> edits;
    // The page for m.thread; its second field is the token of the next page, and a set token is
    // what makes a count end in "+".
    RelationsPage thread;
    int eventCalls = 0;
    // Picks the answer by relation type alone. A type other than m.thread and m.replace gets an
    // empty page without a next token, so a caller that also asks for those finds nothing there.
    QCoro::Task<RelationsPage> relations(QString, QString, QString relType, int, bool) override
    {
        // The page is copied out on each call, so a test may assign a new one to the member for
        // the next relations object.
        if (relType == "m.thread")
            co_return thread;
        co_return RelationsPage{relType == "m.replace" ? edits : QList<matrix::MatrixEvent>{}, std::nullopt};
    }
    QCoro::Task<MessagesPage> messages(QString, std::optional<QString>, QString, QString) override
    {
        co_return MessagesPage{};
    }
    // There is nothing to await inside, so the answer is ready when the call returns; what the
    // tests wait for is the caller's side.
    QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString, QString) override
    {
        ++eventCalls;
        co_return served;
    }
};

TEST(ThreadSummary, AHundredLoadedRepliesAndANextBatchCountAsMore)
{
    const auto root = text("$root", "@bob:example.org", "start", 1000);
    ChatMessagesListModel model;
    model.setUserId(kMe);
    // The row is given no thread replies of its own, so whatever the summary shows must have come
    // through the relations object.
    model.setItems({.topItems = {messageItem(root)}});
    FakeEventSource source;
    // A hundred replies from nine senders with a token for a further page: the count becomes
    // "100+" while the avatars still stop at six.
    source.thread = RelationsPage{replies(100, 9), QString("next-page")};
    // The root was not edited, so the event shown and the event first sent are the same one.
    ChatMessageItemRelations relations({.displayEvent = root, .firstSentEvent = root}, source, nullptr);
    EXPECT_TRUE(model.threadSummary(0, &relations).isEmpty()); // nothing yet
    // The replies are loaded by sync(), not by the constructor, so the summary is read again only
    // after this has finished.
    await(relations.sync());
    const QVariantMap summary = model.threadSummary(0, &relations);
    EXPECT_EQ(summary.value("count").toString(), "100+");
    // The summary quotes the newest reply, and replies() puts that one first, as "reply 0".
    EXPECT_EQ(summary.value("text").toString(), "reply 0");
    EXPECT_EQ(summary.value("avatars").toList().size(), 6);

    // Three replies and no further page: the count alone.
    source.thread = RelationsPage{replies(3, 2), std::nullopt};
    // A new object starts without loaded replies. The model takes the relations as an argument, so
    // the same row can be asked again with this one.
    ChatMessageItemRelations few({.displayEvent = root, .firstSentEvent = root}, source, nullptr);
    await(few.sync());
    EXPECT_EQ(model.threadSummary(0, &few).value("count").toString(), "3");
}

// The list gets its listModel from the test as a property at load time, so the QML stays the same
// for different messages.
const char *const kList = "import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}";

// A ListView makes its rows as it lays them out, and itemAtIndex gives null for a row that does
// not exist yet. Callers wait for a result instead of using the first one.
QQuickItem *rowItem(QmlTestHelper &view, int index)
{
    auto *list = qobject_cast<QQuickItem *>(view.find("messagesListView"));
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
    return item;
}

TEST(ThreadSummaryView, SixAvatarsNewestOnTopAndATapOpensTheThread)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    QList<SharedEvent> thread;
    for (const auto &event : replies(7, 7))
        thread << std::make_shared<const matrix::MatrixEvent>(event);
    // The replies sit in the row itself this time, so the view can draw the summary without an
    // event source.
    model.setItems({.topItems = {messageItem(text("$root", "@bob:example.org", "start", 1000), {}, thread)}});
    // Declared after the model, so the view is destroyed first and its rows do not outlive the
    // model they read.
    QmlTestHelper view;
    QQuickItem *root = view.load(QString::fromLatin1(kList), {{"listModel", QVariant::fromValue<QObject *>(&model)}},
                                 {700, 500});
    ASSERT_NE(root, nullptr);
    // The row is checked before it is searched, since either the row or the summary within it may
    // not have been made at the first tries.
    ASSERT_TRUE(view.waitFor([&] { return rowItem(view, 0) && QmlTestHelper::findBelow(rowItem(view, 0), "threadSummary"); }));
    QQuickItem *summary = QmlTestHelper::findBelow(rowItem(view, 0), "threadSummary");
    EXPECT_TRUE(summary->isVisible());
    // The count covers all seven replies although only six of their senders get an avatar.
    EXPECT_EQ(QmlTestHelper::findBelow(summary, "threadCount")->property("text").toString(), "7");
    EXPECT_EQ(QmlTestHelper::findBelow(summary, "threadText")->property("text").toString(), "reply 0");
    // Six avatars; the newest reply's sender is drawn over the others.
    EXPECT_EQ(QmlTestHelper::findBelow(summary, "threadAvatar_6"), nullptr);
    // The numbers follow the drawing order from left to right, @u5 to @u0, so index 5 is the
    // sender of the newest reply.
    QQuickItem *top = QmlTestHelper::findBelow(summary, "threadAvatar_5");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->property("senderId").toString(), "@u0:example.org");
    // Stacking is checked through z: each of the five other avatars must lie strictly below the
    // top one, or an older face would cover the newest.
    for (int i = 0; i < 5; ++i)
        EXPECT_LT(QmlTestHelper::findBelow(summary, QString("threadAvatar_%1").arg(i))->z(), top->z());

    // Without threads in the conversation a tap opens nothing; with them it
    // opens the thread of the message.
    QSignalSpy opened(root, SIGNAL(threadOpenRequested(QString)));
    view.click(summary);
    // Lets pending events run before the count is checked, so a signal that arrives late is not
    // missed by the check for zero.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.count(), 0);
    // Changing the option on the loaded list must take effect for the row that is already drawn;
    // the same summary item is tapped again.
    root->setProperty("menuOptions", QVariantMap{{"canThread", true}});
    view.click(summary);
    ASSERT_TRUE(view.waitFor([&] { return opened.count() == 1; }));
    EXPECT_EQ(opened[0][0].toString(), "$root");
}

// Builds an edit in its full form: the "* " body for clients that do not know edits, the new text
// in m.new_content, and the m.replace relation to the target. The sender is an argument so that a
// test can make an edit by somebody else.
matrix::MatrixEvent editOf(const QString &target, const QString &id, const QString &sender, const QString &body,
                           qint64 ts)
{
    return makeEvent({.content = {{"msgtype", "m.text"},
                                  {"body", "* " + body},
                                  {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", body}}},
                                  {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", target}}}},
                      .sender = sender,
                      .ts = ts,
                      .eventId = id,
                      .roomId = kRoom});
}

TEST(ReplyPreview, QuotesTheEditOfALoadedOrFetchedMessageElsePlaceholder)
{
    const QString bob = "@bob:example.org";
    const auto question = text("$q", bob, "first words", 1000);
    ChatMessagesListModel model;
    model.setUserId(kMe);
    // The quoted message is loaded and was edited: the quote shows the edit.
    model.setItems({.topItems = {messageItem(text("$a", kMe, "answer", 3000, replyTo("$q"))),
                                 messageItem(question, editOf("$q", "$q2", bob, "better words", 2000))}});
    // For a loaded message the setters resolve the quote at once, so the checks follow without
    // waiting. The event id is set last, when the list and the replying sender are already known.
    ChatMessageReplyModel reply;
    reply.setListModel(&model);
    reply.setReplyingSenderId(kMe);
    reply.setReplyEventId("$q");
    EXPECT_TRUE(reply.found());
    // This tells three texts apart: "first words" would be the original, "* better words" the
    // edit's fallback body, and "better words" the new content.
    EXPECT_EQ(reply.text(), "better words");
    // No room is set, so there is no member entry with a display name and the name comes from the
    // user id: @bob:example.org gives "Bob".
    EXPECT_EQ(reply.senderName(), "Bob");
    EXPECT_TRUE(reply.showAvatar());

    // Not loaded and no way to ask: "..." from the replying message's sender.
    model.setItems({.topItems = {messageItem(text("$a", kMe, "answer", 3000, replyTo("$q")))}});
    ChatMessageReplyModel missing;
    missing.setListModel(&model);
    missing.setReplyingSenderId(kMe);
    missing.setReplyEventId("$q");
    EXPECT_FALSE(missing.found());
    EXPECT_EQ(missing.text(), "...");
    EXPECT_EQ(missing.senderId(), kMe);

    // Asked of the server: the message with its newest edit by the same
    // sender (an edit by somebody else is ignored).
    FakeEventSource source;
    source.served = question;
    // Eve's edit at 2500 is newer than bob's at 2000, so taking simply the newest edit would show
    // "forged"; the sender has to be compared first.
    source.edits = {editOf("$q", "$q2", bob, "second words", 2000), editOf("$q", "$q3", "@eve:example.org", "forged", 2500)};
    // The reply model has no setter for a source in use here; it reaches the server through the
    // list model it was given.
    model.setEventSource(&source, nullptr);
    ChatMessageReplyModel fetched;
    fetched.setListModel(&model);
    // The room id is set for the quotes that have to be fetched, because a request must name a
    // room; quotes of loaded messages do without.
    fetched.setRoomId(kRoom);
    fetched.setReplyingSenderId(kMe);
    fetched.setReplyEventId("$q");
    // The fetch runs through coroutines, so the quote may be found only after the setter has
    // returned.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return fetched.found(); }));
    EXPECT_EQ(fetched.text(), "second words");

    // A quoted message that cannot be decrypted reads as the client's text
    // for an encrypted message, not as a missing one.
    const auto sealed = makeEvent({.type = "m.room.encrypted",
                                   .content = {{"algorithm", "m.megolm.v1.aes-sha2"}, {"ciphertext", "AwgA"}},
                                   .sender = bob,
                                   .eventId = "$sealed",
                                   .roomId = kRoom});
    source.served = sealed;
    // The fake gives the same edits for any target, so the ones of "$q" must go before "$sealed"
    // is asked for.
    source.edits.clear();
    ChatMessageReplyModel locked;
    locked.setListModel(&model);
    locked.setRoomId(kRoom);
    locked.setReplyingSenderId(kMe);
    locked.setReplyEventId("$sealed");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return locked.found(); }));
    // The expected text comes from the same function the client uses, so the wording may change
    // without breaking this. The next check keeps the placeholder from passing should both ever be
    // "...".
    EXPECT_EQ(locked.text(), MatrixQueltLocalizations::eventBody(sealed, nullptr, kMe));
    EXPECT_NE(locked.text(), "...");
    // A quote that was not found would name the replying user here, so bob shows that the sealed
    // message itself was taken.
    EXPECT_EQ(locked.senderId(), bob);

    // The server does not know it: the placeholder stays.
    source.served.reset();
    ChatMessageReplyModel unknown;
    unknown.setListModel(&model);
    unknown.setRoomId(kRoom);
    unknown.setReplyingSenderId(kMe);
    unknown.setReplyEventId("$gone");
    // There is no change to wait for: found() is false from the start. Events are run once so that
    // an answer from the source can arrive before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(unknown.found());
    EXPECT_EQ(unknown.text(), "...");
}

TEST(ReplyPreview, NoAvatarOnlyWhenTheUserQuotesHimself)
{
    const QString bob = "@bob:example.org";
    struct Case {
        const char *what;
        QString quotedSender;
        QString replyingSender;
        bool avatar;
    };
    // The four pairs of user and other member on both sides. The avatar goes only when both are
    // the user; bob quoting himself keeps it, so equal senders alone are not enough.
    const Case cases[] = {
        {"the user quoting himself", kMe, kMe, false},
        {"the user quoting someone", bob, kMe, true},
        {"someone quoting the user", kMe, bob, true},
        {"someone quoting himself", bob, bob, true},
    };
    for (const Case &c : cases) {
        // A new list for each case, since the quoted message has a different sender but the same
        // id "$q".
        ChatMessagesListModel model;
        model.setUserId(kMe);
        model.setItems({.topItems = {messageItem(text("$q", c.quotedSender, "quoted", 1000))}});
        ChatMessageReplyModel reply;
        reply.setListModel(&model);
        reply.setReplyingSenderId(c.replyingSender);
        reply.setReplyEventId("$q");
        EXPECT_EQ(reply.showAvatar(), c.avatar) << c.what;
    }
}

TEST(ReplyPreview, AttachmentsShowTheirKindAndTheFileName)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    const auto pdf = makeEvent({.content = {{"msgtype", "m.file"},
                                            {"body", "report.pdf"},
                                            {"url", "mxc://example.org/pdf"},
                                            {"info", QJsonObject{{"mimetype", "application/pdf"}}}},
                                .eventId = "$pdf",
                                .roomId = kRoom});
    const auto image = makeEvent({.content = {{"msgtype", "m.image"},
                                              {"body", "cat.png"},
                                              {"url", "mxc://example.org/cat"},
                                              {"info", QJsonObject{{"mimetype", "image/png"}}}},
                                  .eventId = "$img",
                                  .roomId = kRoom});
    model.setItems({.topItems = {messageItem(pdf), messageItem(image)}});
    ChatMessageReplyModel reply;
    reply.setListModel(&model);
    // Switching the id on one reply model must replace everything derived from the quote; from the
    // file to the image, isImage() turns from false to true.
    reply.setReplyEventId("$pdf");
    EXPECT_TRUE(reply.hasAttachment());
    EXPECT_FALSE(reply.isImage());
    EXPECT_EQ(reply.text(), "report.pdf");
    reply.setReplyEventId("$img");
    EXPECT_TRUE(reply.hasAttachment());
    EXPECT_TRUE(reply.isImage());
    // A small thumbnail of the image once the server's media paths are known.
    EXPECT_EQ(reply.thumbnailUrl(), "");
    // The endpoints arrive after the quote was resolved, and the reply model must pick them up
    // from the list without a new event id.
    model.setMediaEndpoints(matrix::MediaEndpoints(QUrl("https://hs.example.org"), matrix::MediaApi::Authenticated));
    EXPECT_EQ(QUrl(reply.thumbnailUrl()).path(), "/_matrix/client/v1/media/thumbnail/example.org/cat");
    reply.setReplyEventId("$pdf");
    // The endpoints are known by now, so the empty address comes from the file not being an image.
    EXPECT_EQ(reply.thumbnailUrl(), "");
}

TEST(ReplyPreviewView, AQuoteInATextMessageJumpsToItsTarget)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    // The newest message is row 0, so the answer with the quote is there and its target is row 1.
    model.setItems({.topItems = {messageItem(text("$a", "@bob:example.org", "answer", 3000, replyTo("$q"))),
                                 messageItem(text("$q", kMe, "the **question**", 1000))}});
    QmlTestHelper view;
    QQuickItem *root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\n"
                                                "ChatMessagesList { jumpNotifier: QtObject { property string value } }"),
                                 {{"listModel", QVariant::fromValue<QObject *>(&model)}}, {700, 500});
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(view.waitFor([&] { return rowItem(view, 0) && QmlTestHelper::findBelow(rowItem(view, 0), "replyPreview"); }));
    QQuickItem *preview = QmlTestHelper::findBelow(rowItem(view, 0), "replyPreview");
    // The quoted body is "the **question**", so finding "the question" shows that the Markdown
    // marks were removed. contains() allows markup around the words.
    EXPECT_TRUE(QmlTestHelper::findBelow(preview, "replyText")->property("text").toString().contains("the question"));
    QSignalSpy jumps(root, SIGNAL(replyJumpRequested(QString)));
    view.click(preview);
    ASSERT_TRUE(view.waitFor([&] { return jumps.count() == 1; }));
    EXPECT_EQ(jumps[0][0].toString(), "$q");
    // The quoted message takes the jump and highlights itself.
    ASSERT_TRUE(view.waitFor([&] { return QmlTestHelper::findBelow(view.find("message_$q"), "highlightBox") != nullptr; }));
}

// Avatars in quotes and summaries are square thumbnails: on the
// authenticated media paths, or the older ones where the server has none.
TEST(ReplyAndThreadAvatars, ThumbnailsFollowTheServersMediaPaths)
{
    const QString bob = "@bob:example.org";
    matrix::Room room(kRoom);
    // The member entry gives bob a display name and an avatar, both of which the quote and the
    // thread summary look up through the room.
    room.setState(stateEvent("m.room.member", bob,
                             {{"membership", "join"}, {"displayname", "Bobby"}, {"avatar_url", "mxc://example.org/bobface"}},
                             bob, 1'000, "$member-bob"));
    ChatMessagesListModel model;
    model.setUserId(kMe);
    model.setRoom(&room);
    QList<SharedEvent> thread{std::make_shared<const matrix::MatrixEvent>(text("$r", bob, "reply", 2000, inThread("$q")))};
    // Row 0 quotes "$q", and row 1 is "$q" with a one-reply thread, so one list feeds both the
    // quote and the summary.
    model.setItems({.topItems = {messageItem(text("$a", kMe, "answer", 3000, replyTo("$q"))),
                                 messageItem(text("$q", bob, "question", 1000), {}, thread)}});
    ChatMessageReplyModel reply;
    reply.setListModel(&model);
    reply.setReplyingSenderId(kMe);
    reply.setReplyEventId("$q");
    // The display name from the member entry; without a room the same user id gives "Bob".
    EXPECT_EQ(reply.senderName(), "Bobby");
    EXPECT_EQ(reply.avatarUrl(), ""); // the server's media paths are not known yet

    struct Case {
        matrix::MediaApi api;
        const char *path;
    };
    QSignalSpy shown(&reply, &ChatMessageReplyModel::shownChanged);
    // Both media paths are applied to the same models in turn, so the second round also checks
    // that an address already built is replaced.
    for (const Case &c : {Case{matrix::MediaApi::Authenticated, "/_matrix/client/v1/media/thumbnail/example.org/bobface"},
                          Case{matrix::MediaApi::Legacy, "/_matrix/media/v3/thumbnail/example.org/bobface"}}) {
        // Drops the signals of the earlier round, so the count below belongs to this change of
        // endpoints.
        shown.clear();
        model.setMediaEndpoints(matrix::MediaEndpoints(QUrl("https://hs.example.org"), c.api));
        EXPECT_GE(shown.count(), 1); // the view draws the new address
        const QUrl quoted(reply.avatarUrl());
        EXPECT_EQ(quoted.path(), c.path);
        // The quote asks for a width of 64 and the summary further down for 72, so the size is
        // chosen per place and not once for the avatar.
        EXPECT_TRUE(quoted.query().contains("width=64")) << quoted.toString().toStdString();
        // Row 1 is asked without a relations object, so the summary is built from the replies
        // stored in the row.
        const auto avatars = model.threadSummary(1, nullptr).value("avatars").toList();
        ASSERT_EQ(avatars.size(), 1);
        const QUrl summary(avatars[0].toMap().value("avatarUrl").toString());
        EXPECT_EQ(summary.path(), c.path);
        EXPECT_TRUE(summary.query().contains("width=72")) << summary.toString().toStdString();
        EXPECT_EQ(avatars[0].toMap().value("senderName").toString(), "Bobby");
    }
}

} // namespace
