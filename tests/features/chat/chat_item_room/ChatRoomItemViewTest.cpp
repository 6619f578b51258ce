// What a chat-list row shows: drafts over the last message, invitations,
// authors, delivery marks, the saved-messages row's menu, times, and
// message texts that carry markup or emojis.

#include "ChatRoomItemView.h"
#include "ChatRoomItemsModel.h"
#include "Clock.h"
#include "HttpTransport.h"
#include "MatrixClient.h"

#include <gtest/gtest.h>

using namespace quelt;
using matrix::EventStatus;

namespace {

// Builds chat-list rows by hand and checks what buildChatRoomItem and chatRoomItemMessage turn
// them into, with no server and no QML. texts() gives the fixed wording and groupRow() a plain
// starting row; a test alters that row, describes its surroundings in a ChatRoomItemContext and
// reads the finished view. The context holds plain pointers to the drafts, mentions and texts, so
// these are locals that live until the view is built. The last test turns to ChatRoomItemsModel
// and destroys the client it was given before using it.
ChatRoomItemTexts texts()
{
    ChatRoomItemTexts t;
    t.draft = "Draft";
    t.you = "You";
    t.invited = "You have been invited";
    t.joining = "joining…";
    t.today = "Today";
    t.yesterday = "Yesterday";
    t.language = "en";
    return t;
}

// The flags not set here (isMy, isDirect, isInvite and so on) keep their defaults, and the first
// case below relies on that: an untouched row must come out as Bob's message in a group, without a
// delivery mark.
ChatItemRoomModel groupRow()
{
    ChatItemRoomModel row;
    row.roomId = "!team:example.org";
    row.name = "Team";
    row.authorName = "Bob";
    row.messageText = "see you";
    row.status = EventStatus::Synced;
    return row;
}

TEST(ChatRoomItemView, RowsShowDraftsInvitationsAuthorsAndMarks)
{
    struct Case {
        const char *name;
        // Alters a fresh groupRow(), so a case states just its difference from a synced group
        // message by Bob and cannot affect the next case.
        std::function<void(ChatItemRoomModel &)> shape;
        // Left empty, no entry goes into the drafts at all; the cases do not cover an entry with
        // empty text.
        QString draft; // for the row's room
        // Matters to the saved-messages rows: the same row has no menu at 1 and gets one at 2.
        int savedMessagesCount;
        QString author;
        QString message;
        ChatRoomItemStatus status;
        bool hasActions;
    };
    const Case cases[] = {
        {"group, someone else's message", [](ChatItemRoomModel &) {}, {}, 1, "Bob", "see you",
         ChatRoomItemStatus::None, true},
        {"group, own message sent", [](ChatItemRoomModel &r) { r.isMy = true; }, {}, 1, "You", "see you",
         ChatRoomItemStatus::Sent, true},
        {"group, own message read", [](ChatItemRoomModel &r) { r.isMy = true; r.isRead = true; }, {}, 1, "You",
         "see you", ChatRoomItemStatus::Read, true},
        {"group, own message sending", [](ChatItemRoomModel &r) { r.isMy = true; r.status = EventStatus::Sending; },
         {}, 1, "You", "see you", ChatRoomItemStatus::Sending, true},
        {"group, own message failed", [](ChatItemRoomModel &r) { r.isMy = true; r.status = EventStatus::Error; },
         {}, 1, "You", "see you", ChatRoomItemStatus::Error, true},
        {"direct chat has no author", [](ChatItemRoomModel &r) { r.isDirect = true; }, {}, 1, "", "see you",
         ChatRoomItemStatus::None, true},
        {"own reaction: the text names the user, no \"You\" before it", [](ChatItemRoomModel &r) {
             // isMy still counts for the mark, hence Sent; textNamesAuthor takes away just the
             // author, which would otherwise be "You".
             r.isMy = true; r.textNamesAuthor = true; r.messageText = "Me reacted with +1"; },
         {}, 1, "", "Me reacted with +1", ChatRoomItemStatus::Sent, true},
        {"another's picture: named once", [](ChatItemRoomModel &r) {
             // authorName is still "Bob" from groupRow(), so without the flag the line would name
             // him twice.
             r.textNamesAuthor = true; r.messageText = "Bob sent a picture"; },
         {}, 1, "", "Bob sent a picture", ChatRoomItemStatus::None, true},
        {"a draft replaces the message", [](ChatItemRoomModel &) {}, "almost done", 1, "Draft", "almost done",
         ChatRoomItemStatus::None, true},
        {"a draft in a direct chat", [](ChatItemRoomModel &r) { r.isDirect = true; }, "almost done", 1, "Draft",
         "almost done", ChatRoomItemStatus::None, true},
        {"an invitation", [](ChatItemRoomModel &r) { r.isInvite = true; r.authorName.reset(); r.messageText.reset(); },
         {}, 1, "", "You have been invited", ChatRoomItemStatus::None, true},
        {"an invitation with a draft", [](ChatItemRoomModel &r) { r.isInvite = true; }, "hello", 1, "Draft",
         "You have been invited", ChatRoomItemStatus::None, true},
        {"an invitation being joined", [](ChatItemRoomModel &r) {
             // Both flags are set, and the joining text must win over the invitation text.
             r.isInvite = true; r.isJoining = true; r.authorName.reset(); r.messageText.reset(); },
         {}, 1, "", "joining…", ChatRoomItemStatus::None, true},
        {"saved messages: no mark, no menu", [](ChatItemRoomModel &r) {
             // isMy with a synced status would show Sent in another chat, as in the second case,
             // so None here comes from isSavedMessages.
             r.isSavedMessages = true; r.isDirect = true; r.isMy = true; },
         {}, 1, "", "see you", ChatRoomItemStatus::None, false},
        {"two saved-messages rooms both get the menu", [](ChatItemRoomModel &r) {
             // The same row as in the case before; the count of 2 alone brings back the menu, and
             // the mark stays away.
             r.isSavedMessages = true; r.isDirect = true; r.isMy = true; },
         {}, 2, "", "see you", ChatRoomItemStatus::None, true},
        {"markup in a message stays text", [](ChatItemRoomModel &r) { r.messageText = "<b>bold</b> & co"; }, {}, 1,
         "Bob", "&lt;b&gt;bold&lt;/b&gt; &amp; co", ChatRoomItemStatus::None, true},
        {"line breaks become blanks", [](ChatItemRoomModel &r) { r.messageText = "one\ntwo"; }, {}, 1, "Bob",
         "one two", ChatRoomItemStatus::None, true},
    };
    const ChatRoomItemTexts t = texts();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatItemRoomModel row = groupRow();
        c.shape(row);
        QHash<QString, QString> drafts;
        if (!c.draft.isEmpty())
            drafts.insert(row.roomId, c.draft);
        ChatRoomItemContext context;
        // Keyed by room id. No case changes row.roomId, so the draft inserted above is the one
        // looked up for this row.
        context.drafts = &drafts;
        context.savedMessagesCount = c.savedMessagesCount;
        context.texts = &t;
        const ChatRoomItemView view = buildChatRoomItem(row, context);
        EXPECT_EQ(view.author, c.author);
        EXPECT_EQ(view.message, c.message);
        EXPECT_EQ(view.status, c.status);
        EXPECT_EQ(view.hasActions, c.hasActions);
    }
}

// Builds the same row twice with one context: first with a mention, a selection and a time, then
// with each of them taken away, so that every flag is seen both set and unset.
TEST(ChatRoomItemView, MentionsSelectionAndTime)
{
    const ChatRoomItemTexts t = texts();
    ChatItemRoomModel row = groupRow();
    row.unreadText = "3";
    // Noon against 23:59 the evening before is a gap of 12 hours and 1 minute. "Yesterday"
    // therefore has to follow from the calendar date and not from 24 hours having passed.
    const QDateTime now(QDate(2024, 1, 17), QTime(12, 0));
    row.time = QDateTime(QDate(2024, 1, 16), QTime(23, 59));
    const QSet<QString> mentions{row.roomId};
    ChatRoomItemContext context;
    context.texts = &t;
    context.now = now;
    context.mentions = &mentions;
    context.selectedRoomId = row.roomId;
    ChatRoomItemView view = buildChatRoomItem(row, context);
    EXPECT_TRUE(view.hasMention);
    EXPECT_TRUE(view.selected);
    EXPECT_EQ(view.unreadText, "3");
    EXPECT_EQ(view.time, "Yesterday");

    // A null set is valid input and means that no room has a mention.
    context.mentions = nullptr;
    context.selectedRoomId = "!other:example.org";
    // A row without a time gives an empty string, not a date.
    row.time.reset();
    view = buildChatRoomItem(row, context);
    EXPECT_FALSE(view.hasMention);
    EXPECT_FALSE(view.selected);
    EXPECT_TRUE(view.time.isEmpty());
}

TEST(ChatRoomItemView, EmojisAreDrawnInTheEmojiFontsAndTheRestEscaped)
{
    // The "<" must be escaped while the font tag the function adds itself stays markup. The font's
    // name is left out of the checks, because they look just before and just after it.
    const QString line = chatRoomItemMessage(QStringLiteral("a<b 😀👍 c"));
    EXPECT_TRUE(line.startsWith("a&lt;b <font face=\"")) << line.toStdString();
    EXPECT_TRUE(line.contains("\">😀👍</font> c")) << line.toStdString();
    // The two emojis stand side by side and share one tag; a tag for each would give 2.
    EXPECT_EQ(line.count("<font"), 1);
}

} // namespace

namespace {

// Signing out deletes the account's client while the column may still show:
// deleting a row then asks nothing of the gone client.
TEST(ChatRoomItemsModel, ARowDeletedAfterTheClientWentTouchesNothing)
{
    matrix::QtHttpTransport transport;
    auto client = std::make_unique<matrix::MatrixClient>(matrix::MatrixClientConfig{}, transport, Clock::system());
    ChatRoomItemsModel::Services services;
    services.client = client.get();
    ChatRoomItemsModel model(services);
    client.reset();
    EXPECT_FALSE(model.leave(QStringLiteral("!gone:example.org")));
    model.open(QStringLiteral("!gone:example.org"));
    EXPECT_FALSE(model.isBusy());
}

} // namespace
