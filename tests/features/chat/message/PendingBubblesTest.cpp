// The user's pending messages in the list: which bubble a pending item
// takes, its marks before and after the echo, the same delegate living on
// when the echo arrives, and opening a sent file through the safe opener.

#include "ChatMessageProcessing.h"
#include "ChatMessagesListModel.h"
#include "EventBuilder.h"
#include "ISafeFileOpener.h"
#include "QmlTestHelper.h"
#include "ImageFileBytes.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// Feeds hand-built pending messages to the kind, corner and status rules, then to the list model,
// and last to the QML list drawn from that model. textData makes the message data, echoOf turns it
// into an event under the same transaction id, and pendingItem and completeItem wrap a state as a
// list item. Several view tests replace the model's items while the list is loaded, so a row goes
// from sending to sent in place. Delegates and their parts can appear late, so those tests wait
// for them before reading properties.
const QString kMe = QStringLiteral("@me:example.org");
const QString kRoom = QStringLiteral("!room:example.org");

// The transaction id is derived from the uuid, so "u1" gives "tx-u1". The text is set even when it
// is empty; a test that wants a message without text has to reset it afterwards.
ProcessingMessageData textData(const QString &uuid, const QString &text)
{
    ProcessingMessageData data;
    data.uuid = uuid;
    data.roomId = kRoom;
    data.text = text;
    data.txId = "tx-" + uuid;
    // A fixed time, 500 ms before the one echoOf uses, so a test can tell whether a shown time
    // came from the typed message or from its echo.
    data.date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    return data;
}

// Takes the state by value and moves it into a shared const object. A change of state is therefore
// shown by passing a new item to setItems, not by altering the old one.
ChatUiModel pendingItem(IProcessingMessage state)
{
    return ChatProcessingMessageUiModel{std::make_shared<const IProcessingMessage>(std::move(state)), kMe,
                                        std::nullopt, {}, false, false};
}

// The echo of a pending item: the server's event under its transaction.
matrix::MatrixEvent echoOf(const ProcessingMessageData &data, const QString &eventId)
{
    // The echo is an m.text event whatever the data holds. For data with a file and no text the
    // body is empty and no file is described, so what a bubble then shows or opens of the file
    // comes from the pending data.
    auto event = makeEvent({.content = {{"msgtype", "m.text"}, {"body", data.text.value_or(QString())}},
                            .sender = kMe,
                            .ts = 1'700'000'000'500,
                            .eventId = eventId});
    // The transaction id ties the echo to the pending message: data made with uuid "u1" gets an
    // echo carrying "tx-u1".
    event.transactionId = data.txId;
    return event;
}

// The sent state: the event id is the given one, so with a non-empty id the status is 1. Tests
// that need the local echo clear the id and build the state themselves.
ChatUiModel completeItem(const ProcessingMessageData &data, const QString &eventId)
{
    const auto echo = echoOf(data, eventId);
    return pendingItem(ProcessingMessageComplete{data, echo, echo, false});
}

TEST(PendingBubbleRules, KindFollowsTheFileAndTheMarkup)
{
    struct Case {
        const char *what;
        std::optional<QString> text;
        std::optional<QString> html;
        QString fileMime;
        QString kind;
    };
    // The file is looked at before the text: "# caption" would be markdown alone, but with
    // image/png the kind is "image". HTML counts only when it holds a tag, so "<h1>Heading</h1>"
    // gives "regular", while "Heading one" leaves the decision to the plain text and gives
    // "markdown".
    const Case cases[] = {
        {"plain text", "hello there", std::nullopt, {}, "regular"},
        {"markdown text", "# Heading\n\n- one\n- two", std::nullopt, {}, "markdown"},
        {"HTML with a tag never draws as markdown", "# Heading\n\n- one", "<h1>Heading</h1>", {}, "regular"},
        {"HTML without a tag falls back to the text", "# Heading\n\n- one", "Heading one", {}, "markdown"},
        {"an image file", "# caption", std::nullopt, "image/png", "image"},
        {"an SVG is an image too", std::nullopt, std::nullopt, "image/svg+xml", "image"},
        {"a PDF is not", std::nullopt, std::nullopt, "application/pdf", "regular"},
    };
    for (const Case &c : cases) {
        ProcessingMessageData data;
        data.text = c.text;
        data.textHtml = c.html;
        // An empty type in the table means no file at all, not a file of unknown type.
        if (!c.fileMime.isEmpty()) {
            MediaFile file;
            file.name = "f";
            file.mimeType = c.fileMime;
            data.file = file;
        }
        EXPECT_EQ(ChatMessageProcessing::kind(data), c.kind) << c.what;
    }
}

// The three flags are, in order: wide layout, something of the user's above, something of the
// user's below. A corner is 16 when round and 8 when it is sharpened.
TEST(PendingBubbleRules, CornersSharpenWhereTheRunContinues)
{
    using ChatMessageProcessing::corners;
    // [top-left, top-right, bottom-left, bottom-right]
    EXPECT_EQ(corners("regular", false, false, false), (QList<int>{16, 16, 16, 16}));
    // Two pending texts in a row, narrow: the upper one (something of the
    // user's below) gets a small bottom-right corner, the lower one a
    // small top-right corner.
    EXPECT_EQ(corners("regular", false, false, true), (QList<int>{16, 16, 16, 8}));
    // The neighbour above sharpens the top corner on the user's side, which is the right one in
    // the narrow layout.
    EXPECT_EQ(corners("regular", false, true, false), (QList<int>{16, 8, 16, 16}));
    // Markdown has a small top-right corner even with nothing above or below it, where a regular
    // bubble would have 16 in all four places.
    EXPECT_EQ(corners("markdown", false, false, false), (QList<int>{16, 8, 16, 16}));
    // Neighbours on both sides sharpen both right corners; the left ones stay round.
    EXPECT_EQ(corners("image", false, true, true), (QList<int>{16, 8, 16, 8}));
    // Wide: everything at the left edge, the run on the left side.
    EXPECT_EQ(corners("regular", true, true, true), (QList<int>{8, 16, 8, 16}));
    // Being wide sharpens nothing by itself: without a neighbour the four corners stay at 16.
    EXPECT_EQ(corners("image", true, false, false), (QList<int>{16, 16, 16, 16}));
    // The same neighbour above that gave a small top-right corner when narrow gives a small
    // top-left one when wide.
    EXPECT_EQ(corners("image", true, true, false), (QList<int>{8, 16, 16, 16}));
}

// The number is 0 while sending, 1 once sent and 2 after a failure. The complete state alone is
// not enough for 1: its event must also carry an id.
TEST(PendingBubbleRules, StatusOfEachState)
{
    const auto data = textData("u", "hi");
    EXPECT_EQ(ChatMessageProcessing::status(ProcessingMessageInitial{data}), 0);
    EXPECT_EQ(ChatMessageProcessing::status(ProcessingMessageSending{data}), 0);
    EXPECT_EQ(ChatMessageProcessing::status(ProcessingMessageError{data}), 2);
    // Matched with the local echo, which has no server id yet: still sending.
    auto localEcho = echoOf(data, "$later");
    // The empty id is what makes this a local echo. The transaction id and the content stay as
    // they are, so the id alone decides between 0 and 1.
    localEcho.eventId.clear();
    EXPECT_EQ(ChatMessageProcessing::status(ProcessingMessageComplete{data, localEcho, localEcho, false}), 0);
    const auto echo = echoOf(data, "$sent");
    EXPECT_EQ(ChatMessageProcessing::status(ProcessingMessageComplete{data, echo, echo, false}), 1);
}

TEST(PendingBubbleRules, TheListReadsAPendingItemFromItsEchoOnceMatched)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    const auto data = textData("u1", "typed text");
    model.setItems({.topItems = {pendingItem(ProcessingMessageSending{data})}});
    // Captures the model by reference and asks it anew at each call, so the same helper reads the
    // sending item first and the matched one after the second setItems.
    const auto at = [&](int role) { return model.data(model.index(0), role); };
    EXPECT_EQ(at(ChatMessagesListModel::BodyRole).toString(), "typed text");
    EXPECT_EQ(at(ChatMessagesListModel::TimeRole).toDateTime(), data.date);
    EXPECT_EQ(at(ChatMessagesListModel::EventIdRole).toString(), "");
    EXPECT_EQ(at(ChatMessagesListModel::SenderNameRole).toString(), "You");

    // Matched: what the menu copies, the time and the content are the echo's.
    auto echo = echoOf(data, "$sent");
    // The body is made to differ from the typed text. With equal texts the check below would pass
    // even if the model still read the pending data.
    echo.content.insert("body", "as the server has it");
    model.setItems({.topItems = {pendingItem(ProcessingMessageComplete{data, echo, echo, false})}});
    EXPECT_EQ(at(ChatMessagesListModel::BodyRole).toString(), "as the server has it");
    // The echo's time is 1'700'000'000'500, half a second after the typed message's date, so this
    // fails if the old date is still returned.
    EXPECT_EQ(at(ChatMessagesListModel::TimeRole).toDateTime().toMSecsSinceEpoch(), echo.originServerTs);
    EXPECT_EQ(at(ChatMessagesListModel::EventIdRole).toString(), "$sent");
    EXPECT_EQ(at(ChatMessagesListModel::ContentRole).toMap().value("body"), "as the server has it");
    EXPECT_FALSE(at(ChatMessagesListModel::HasBeenReadRole).toBool());
    // A receipt of another user on "$sent" marks the message as read. It can only match now that
    // the item has the echo's id, and the flag must agree in the role of its own and in the
    // pending map.
    model.setReceipts({.global = {{"@bob:example.org", {"$sent", echo.originServerTs + 10}}}});
    EXPECT_TRUE(at(ChatMessagesListModel::HasBeenReadRole).toBool());
    EXPECT_TRUE(at(ChatMessagesListModel::PendingRole).toMap().value("hasBeenRead").toBool());
}

TEST(PendingBubbleRules, TheLiveBubbleOffersItsMenuOnceTheServerHasTheMessage)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    auto data = textData("u1", "");
    // textData leaves an empty string, which is still a text. The reset makes this a message with
    // a file and nothing else.
    data.text.reset();
    MediaFile file;
    file.name = "report.pdf";
    file.mimeType = "application/pdf";
    data.file = file;
    // Matched with the local echo only: still being sent, nothing offered.
    auto localEcho = makeEvent({.content = {{"msgtype", "m.file"}, {"body", "report.pdf"}, {"url", "mxc://example.org/f"}},
                                .sender = kMe,
                                .eventId = "$later"});
    // Emptying the id turns the built event into a local echo; nothing else separates it from the
    // server's copy made below.
    localEcho.eventId.clear();
    model.setItems({.topItems = {pendingItem(ProcessingMessageComplete{data, localEcho, localEcho, false})}});
    // Replying is allowed by the options, so the empty menu comes from the missing server id and
    // not from a missing permission.
    EXPECT_TRUE(model.menuEntries(0, {{"canReply", true}}).isEmpty());

    // The server's copy: the entries of a sent file, its saving included.
    auto sent = localEcho;
    // Setting the id is the only change against the local echo, so the entries that now appear
    // depend on it alone.
    sent.eventId = "$file";
    model.setItems({.topItems = {pendingItem(ProcessingMessageComplete{data, sent, sent, false})}});
    QStringList entries;
    for (const auto &entry : model.menuEntries(0, {{"canReply", true}, {"canRedact", true}}))
        entries << entry.toMap().value("entry").toString();
    EXPECT_TRUE(entries.contains("Reply")) << entries.join(",").toStdString();
    EXPECT_TRUE(entries.contains("SaveAs")) << entries.join(",").toStdString();
}

// Stands in for the opener. openBytes records the bytes and the name it was given and returns
// whatever `answer` holds at that moment, so a test sets `answer` before it clicks. The other two
// methods record nothing.
class FakeSafeOpener : public ISafeFileOpener {
public:
    QList<QPair<QByteArray, QString>> opened;
    SafeFileOpenResult answer = SafeFileOpened{"/tmp/x"};
    QCoro::Task<SafeFileOpenResult> openBytes(QByteArray bytes, QString fileName) override
    {
        opened << qMakePair(bytes, fileName);
        co_return answer;
    }
    QCoro::Task<SafeFileOpenResult> openFile(QString, QString) override { co_return answer; }
    QCoro::Task<SafeFileSaveResult> saveCopy(QString, QString target) override { co_return SafeFileSaved{target}; }
};

const char *const kList = "import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}";

// Loads the list over one shared model. Tests normally fill the model and then call open(), and go
// on changing the model afterwards to see the loaded rows follow.
class PendingBubbleView : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setUserId(kMe);
    }
    QQuickItem *open(QSize size = {600, 500})
    {
        root = view.load(QString::fromLatin1(kList), {{"listModel", QVariant::fromValue<QObject *>(&model)}}, size);
        return root;
    }
    // Asks the QML list for the delegate of a row. The result is null until the row has been
    // created, which is why callers poll it with waitFor before using it.
    QQuickItem *rowItem(int index)
    {
        auto *list = qobject_cast<QQuickItem *>(view.find("messagesListView"));
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
        return item;
    }
    QQuickItem *statusMarkOf(QQuickItem *row) { return QmlTestHelper::findBelow(row, "statusMark"); }

    // Declared before the view on purpose: members are destroyed in reverse order, so the view
    // that points at the model goes first.
    ChatMessagesListModel model;
    QmlTestHelper view;
    QQuickItem *root = nullptr;
};

// The sending mark ignores the list's showStatus option, while the sent mark obeys it. The test
// also holds on to the delegate and bubble pointers, since equal pointers after the echo prove
// that nothing was rebuilt.
TEST_F(PendingBubbleView, TheSendingMarkShowsUntilTheEchoThenFollowsTheOption)
{
    const auto data = textData("u1", "on its way 😀");
    model.setItems({.topItems = {pendingItem(ProcessingMessageSending{data})}});
    ASSERT_NE(open(), nullptr);
    // A conversation whose list shows no delivery marks (saved messages).
    root->setProperty("showStatus", false);
    ASSERT_TRUE(view.waitFor([&] { return rowItem(0) != nullptr && statusMarkOf(rowItem(0)) != nullptr; }));
    QQuickItem *delegate = rowItem(0);
    QQuickItem *text = QmlTestHelper::findBelow(delegate, "pendingText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->property("text").toString().contains("on its way"));
    QQuickItem *mark = statusMarkOf(delegate);
    // Visible although showStatus was set to false above: the option does not hide a message that
    // is still on its way.
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->property("codePoint").toInt(), 59477);
    EXPECT_FALSE(QmlTestHelper::findBelow(delegate, "errorMark")->isVisible());

    QQuickItem *bubble = QmlTestHelper::findBelow(delegate, "pendingBox");
    ASSERT_NE(bubble, nullptr);

    // The echo arrives: the same delegate and the same bubble go on (no
    // flash); the text is now the event's, drawn as every message text,
    // and the mark obeys the list's option.
    model.setItems({.topItems = {completeItem(data, "$sent")}});
    QCoreApplication::processEvents();
    // A pointer comparison, not a comparison of contents: a new delegate with the same look would
    // fail here.
    EXPECT_EQ(rowItem(0), delegate);
    EXPECT_EQ(QmlTestHelper::findBelow(delegate, "pendingBox"), bubble);
    EXPECT_FALSE(text->isVisible());
    // The event's text is put in by a loader-like item whose `item` stays null until it is ready,
    // so it has to be waited for.
    ASSERT_TRUE(view.waitFor([&] { return QmlTestHelper::findBelow(delegate, "pendingLiveText")->property("item").value<QObject *>() != nullptr; }));
    EXPECT_FALSE(statusMarkOf(delegate)->isVisible());
    // Turning the option on brings the mark back at once, now with code point 59476 instead of the
    // 59477 it had while sending.
    root->setProperty("showStatus", true);
    ASSERT_TRUE(statusMarkOf(delegate)->isVisible());
    EXPECT_EQ(statusMarkOf(delegate)->property("codePoint").toInt(), 59476);
}

// The failed state has status 2. The error mark then takes the place of the delivery mark, so the
// two are not seen together.
TEST_F(PendingBubbleView, AFailedSendShowsTheRedMarkAndNoDeliveryMark)
{
    model.setItems({.topItems = {pendingItem(ProcessingMessageError{textData("u1", "lost")})}});
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(view.waitFor([&] { return rowItem(0) != nullptr; }));
    QQuickItem *error = QmlTestHelper::findBelow(rowItem(0), "errorMark");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(statusMarkOf(rowItem(0))->isVisible());
}

// An empty string must neither be replaced by dots nor collapse the bubble: the text item keeps a
// height above zero.
TEST_F(PendingBubbleView, AnEmptyTextDrawsAnEmptyLine)
{
    model.setItems({.topItems = {pendingItem(ProcessingMessageSending{textData("u1", "")})}});
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(view.waitFor([&] { return rowItem(0) != nullptr; }));
    QQuickItem *text = QmlTestHelper::findBelow(rowItem(0), "pendingText");
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->property("text").toString().contains("..."));
    EXPECT_GT(text->height(), 0);
}

// One row is taken through sending, refused, failed and opened. The name with its parent directory
// parts must be shown and handed to the opener unchanged, so the opener is the one that has to
// deal with it.
TEST_F(PendingBubbleView, TheFileOfASentMessageOpensSafelyAndFailuresShow)
{
    auto opener = std::make_shared<FakeSafeOpener>();
    model.setSafeFileOpener(opener);
    auto data = textData("u1", "");
    data.text.reset();
    MediaFile file;
    file.name = "../../x.desktop";
    file.mimeType = "application/x-desktop";
    file.bytes = "[Desktop Entry]\nExec=evil\n";
    file.size = file.bytes.size();
    data.file = file;
    model.setItems({.topItems = {pendingItem(ProcessingMessageSending{data})}});
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(view.waitFor([&] { return rowItem(0) != nullptr; }));
    QQuickItem *picture = QmlTestHelper::findBelow(rowItem(0), "pendingFilePicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(QmlTestHelper::findBelow(rowItem(0), "pendingFileName")->property("text").toString(),
              "../../x.desktop");
    // Not sent yet: a tap opens nothing.
    view.click(picture);
    QCoreApplication::processEvents();
    // The events were processed first, so a call started by the tap would have been recorded by
    // now.
    EXPECT_TRUE(opener->opened.isEmpty());

    model.setItems({.topItems = {completeItem(data, "$file")}});
    QCoreApplication::processEvents();
    // Set before the click, because the fake reads its answer when it is called.
    opener->answer = SafeFileRefused{"/cache/x.desktop", "application/x-desktop"};
    view.click(picture);
    // The count covers the earlier tap as well: exactly one call means that only the tap after the
    // echo reached the opener.
    ASSERT_TRUE(view.waitFor([&] { return opener->opened.size() == 1; }));
    EXPECT_EQ(opener->opened[0].first, file.bytes);
    EXPECT_EQ(opener->opened[0].second, file.name);
    QQuickItem *notice = QmlTestHelper::findBelow(rowItem(0), "pendingFileNotice");
    ASSERT_TRUE(view.waitFor([&] { return notice->isVisible(); }));
    EXPECT_TRUE(notice->property("text").toString().contains("Save as"));

    opener->answer = SafeFileFailed{SafeFileError::CannotWrite};
    view.click(picture);
    // The notice is already visible from the refusal, so waiting for visibility would return at
    // once. Only the new wording shows that the second answer arrived.
    ASSERT_TRUE(view.waitFor([&] {
        return notice->property("text").toString() == QStringLiteral("This file could not be opened.");
    }));
    EXPECT_TRUE(notice->isVisible());

    opener->answer = SafeFileOpened{"/cache/report.pdf"};
    view.click(picture);
    // A successful open clears the earlier failure; otherwise the old notice would stay under a
    // file that did open.
    ASSERT_TRUE(view.waitFor([&] { return !notice->isVisible(); }));
}

// The quote is drawn from the reply event inside the pending data, both before and after the echo.
// Only the tap on it changes its effect once the message is sent.
TEST_F(PendingBubbleView, APassiveReplyShowsTheQuotedMessageAndCannotJump)
{
    auto data = textData("u1", "answer");
    data.replyEvent = makeEvent({.content = {{"msgtype", "m.text"}, {"body", "**the** question"}},
                                 .sender = "@bob:example.org",
                                 .eventId = "$question"});
    model.setItems({.topItems = {pendingItem(ProcessingMessageSending{data})}});
    QObject jump;
    jump.setProperty("value", QString());
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(view.waitFor([&] { return rowItem(0) != nullptr; }));
    QQuickItem *preview = QmlTestHelper::findBelow(rowItem(0), "replyPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(QmlTestHelper::findBelow(preview, "replySenderName")->property("text").toString(), "Bob");
    // Markdown marks are gone from the quote.
    EXPECT_TRUE(QmlTestHelper::findBelow(preview, "replyText")->property("text").toString().contains("the question"));
    // The signal is declared in QML and has no C++ member to point to, so the spy needs the string
    // form. It exists before the first click, so it counts both.
    QSignalSpy jumps(root, SIGNAL(replyJumpRequested(QString)));
    view.click(preview);
    QCoreApplication::processEvents();
    EXPECT_EQ(jumps.count(), 0);

    // Once sent, a tap asks the list to go to the quoted message.
    model.setItems({.topItems = {completeItem(data, "$answer")}});
    QCoreApplication::processEvents();
    // Looked up again, so the test does not depend on the preview item surviving the change of
    // state.
    preview = QmlTestHelper::findBelow(rowItem(0), "replyPreview");
    ASSERT_NE(preview, nullptr);
    view.click(preview);
    // A total of one also confirms that the tap made while sending never asked for a jump later.
    ASSERT_TRUE(view.waitFor([&] { return jumps.count() == 1; }));
    EXPECT_EQ(jumps[0][0].toString(), "$question");
}

// Both photos have the same name and type and differ only in their bytes, so the placeholder must
// follow from decoding, not from the type.
TEST_F(PendingBubbleView, AnImageShowsItsOwnPictureOrTheErrorPlaceholder)
{
    const QByteArray png = quelt::test::imageBytes(QSize(120, 80), Qt::darkGreen);

    const auto imageData = [](const QString &uuid, const QByteArray &bytes) {
        auto data = textData(uuid, "");
        data.text.reset();
        Photo photo;
        photo.name = "photo.png";
        photo.mimeType = "image/png";
        photo.bytes = bytes;
        photo.size = bytes.size();
        data.file = photo;
        return data;
    };
    model.setItems({.topItems = {pendingItem(ProcessingMessageSending{imageData("good", png)}),
                                 pendingItem(ProcessingMessageSending{imageData("bad", "not a picture at all")})}});
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(view.waitFor([&] { return rowItem(0) != nullptr && rowItem(1) != nullptr; }));
    QQuickItem *good = QmlTestHelper::findBelow(rowItem(0), "pendingPicture");
    QQuickItem *bad = QmlTestHelper::findBelow(rowItem(1), "pendingPicture");
    ASSERT_NE(good, nullptr);
    ASSERT_NE(bad, nullptr);
    ASSERT_TRUE(view.waitFor([&] { return good->property("status").toInt() == 1; })); // Image.Ready
    // The size equals that of the generated picture, 120 by 80, which shows that the message's own
    // bytes were decoded.
    EXPECT_EQ(good->property("sourceSize").toSize(), QSize(120, 80));
    EXPECT_FALSE(QmlTestHelper::findBelow(rowItem(0), "pendingImageError")->isVisible());
    EXPECT_LE(QmlTestHelper::findBelow(rowItem(0), "pendingImage")->height(), 300);
    ASSERT_TRUE(view.waitFor([&] { return QmlTestHelper::findBelow(rowItem(1), "pendingImageError")->isVisible(); }));
    // The marks stay on the picture's corner: the sending mark shows.
    EXPECT_TRUE(statusMarkOf(rowItem(0))->isVisible());
}

// A jump to the event of a matched pending message (a tap on a quote of
// it) highlights the live bubble; before the echo there is no event to
// jump to.
TEST(PendingBubbleJump, AMatchedPendingMessageHighlightsOnAJump)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    const auto data = textData("u1", "on its way");
    model.setItems({.topItems = {completeItem(data, "$sent")}});
    QmlTestHelper view;
    QQuickItem *root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\n"
                                                "ChatMessagesList { jumpNotifier: QtObject { property string value } }"),
                                 {{"listModel", QVariant::fromValue<QObject *>(&model)}}, {600, 400});
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(view.waitFor([&] { return view.find("message_$sent") != nullptr; }));
    // No highlight box exists before the jump; it is created for it, so its mere presence is the
    // sign to wait for.
    EXPECT_EQ(QmlTestHelper::findBelow(view.find("message_$sent"), "highlightBox"), nullptr);
    // The jump starts when the value changes. Writing "$sent" again over "$sent" would be no
    // change, so the list must empty the value for a later jump to the same message.
    root->property("jumpNotifier").value<QObject *>()->setProperty("value", "$sent");
    ASSERT_TRUE(view.waitFor([&] { return QmlTestHelper::findBelow(view.find("message_$sent"), "highlightBox") != nullptr; }));
    // Taken: the notifier is cleared so a second jump plays again.
    EXPECT_EQ(root->property("jumpNotifier").value<QObject *>()->property("value").toString(), "");
}

// Unlike regular text, markdown uses the live text item already while sending, and the plain text
// item stays hidden.
TEST_F(PendingBubbleView, MarkdownDrawsThroughTheMarkdownViewAcrossTheRow)
{
    model.setItems({.topItems = {pendingItem(ProcessingMessageSending{textData("u1", "# Plan\n\n- one\n- two")})}});
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(view.waitFor([&] { return rowItem(0) != nullptr; }));
    QQuickItem *live = QmlTestHelper::findBelow(rowItem(0), "pendingLiveText");
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(view.waitFor([&] { return live->property("item").value<QObject *>() != nullptr; }));
    EXPECT_FALSE(QmlTestHelper::findBelow(rowItem(0), "pendingText")->isVisible());
    // The markdown bubble fills the free width of its row; the marks have a
    // row of their own and show the sending mark.
    QQuickItem *box = QmlTestHelper::findBelow(rowItem(0), "pendingBox");
    // With a view 600 wide this is min(600, 568) - 44 = 524, give or take one pixel for rounding.
    EXPECT_NEAR(box->width(), std::min(600.0, 600.0 - 32) - 44, 1.0);
    EXPECT_TRUE(statusMarkOf(rowItem(0))->isVisible());
}

} // namespace
