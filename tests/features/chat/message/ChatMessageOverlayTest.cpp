// The message overlay and its entries: where the menu and the reactions
// panel go, what each entry does to the room, Save as from download to
// file, Try decrypt, and Resend/Remove of a failed send.

#include "Await.h"
#include "ChatMessageActions.h"
#include "ChatMessageOverlayGeometry.h"
#include "ChatMessagesListBinding.h"
#include "ClientMessageServices.h"
#include "ConversationFixture.h"
#include "EventBuilder.h"
#include "IMessageListRoom.h"
#include "QmlTestHelper.h"
#include "Timeline.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <QCoroSignal>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// ---- positions ----

TEST(ChatMessageOverlayGeometry, MenuAndPanelFollowThePointerOrCentre)
{
    using G = ChatMessageOverlayGeometry;
    struct Case {
        const char *what;
        G::Inputs in;
        std::optional<double> menuLeft, menuRight, panelLeft, panelRight;
        double menuTop, panelTop;
    };
    const std::optional<double> none;
    const Case cases[] = {
        {"no pointer: centred at the message", {.width = 1000, .height = 800, .menuHeight = 116, .hasReactions = true,
                                               .tapX = none, .tapY = none, .messageY = 300},
         none, none, 345, none, 352, 300},
        {"left half: left edges at the pointer", {.width = 1000, .height = 800, .menuHeight = 116, .hasReactions = true,
                                                 .tapX = 200, .tapY = 100, .messageY = 90},
         200, none, 200, none, 152, 100},
        {"right half: right edges at the pointer", {.width = 1000, .height = 800, .menuHeight = 116,
                                                   .hasReactions = true, .tapX = 900, .tapY = 100, .messageY = 90},
         none, 100, none, 100, 152, 100},
        {"left half, panel does not fit: centred", {.width = 500, .height = 800, .menuHeight = 116,
                                                   .hasReactions = true, .tapX = 240, .tapY = 100, .messageY = 90},
         none, none, 95, none, 152, 100},
        {"right half, panel does not fit: centred", {.width = 500, .height = 800, .menuHeight = 116,
                                                    .hasReactions = true, .tapX = 300, .tapY = 100, .messageY = 90},
         none, none, 95, none, 152, 100},
        {"near the bottom: menu ends at the bottom edge", {.width = 1000, .height = 800, .menuHeight = 232,
                                                         .hasReactions = true, .tapX = 100, .tapY = 700,
                                                         .messageY = 690},
         100, none, 100, none, 800 - 232, 800 - 232 - 52},
        {"no reactions: the menu starts at the pointer", {.width = 1000, .height = 800, .menuHeight = 116,
                                                        .hasReactions = false, .tapX = 100, .tapY = 700,
                                                        .messageY = 690},
         100, none, 100, none, 800 - 116, 800 - 116},
    };
    for (const auto &c : cases) {
        const auto p = G::positions(c.in);
        EXPECT_EQ(p.menuLeft, c.menuLeft) << c.what;
        EXPECT_EQ(p.menuRight, c.menuRight) << c.what;
        EXPECT_EQ(p.panelLeft, c.panelLeft) << c.what;
        EXPECT_EQ(p.panelRight, c.panelRight) << c.what;
        EXPECT_DOUBLE_EQ(p.menuTop, c.menuTop) << c.what;
        EXPECT_DOUBLE_EQ(p.panelTop, c.panelTop) << c.what;
    }
}

TEST(ChatMessageOverlay, EntriesAndReactionsActOnTheRoomAndCloseTheOverlay)
{
    // Opened around an older message, so $m1 shows the homeserver's reaction.
    Conversation c({text(1, "@bob:example.org"), text(2, kMe)}, {}, {}, false);
    ASSERT_NE(c.root, nullptr);
    QSignalSpy shown(c.root, SIGNAL(overlayShown(bool)));

    // Own message: its menu with the quick reactions; a reaction is sent
    // to the message and the overlay goes.
    ASSERT_TRUE(c.openMenu("$m2"));
    EXPECT_EQ(c.entries(), (QStringList{"Forward", "Reply", "Copy", "Pin", "Edit", "Delete"}));
    EXPECT_TRUE(c.view.find("reactionsPanel")->isVisible());
    EXPECT_TRUE(c.view.find("messageCopy_$m2") != nullptr); // the message drawn above the blur
    // Opened at the bottom: the menu moves up to end at the window's edge,
    // the reactions panel above it.
    QQuickItem *menu = c.view.find("overlayMenu");
    const QRectF menuRect = menu->mapRectToScene(QRectF(0, 0, menu->width(), menu->height()));
    QQuickItem *panel = c.view.find("reactionsPanel");
    const QRectF panelRect = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    EXPECT_NEAR(menuRect.bottom(), 600, 0.5);
    EXPECT_NEAR(menuRect.top() - panelRect.top(), 52, 0.5);
    ASSERT_TRUE(c.view.waitFor([&] { return c.overlay()->opacity() == 1; })); // faded in
    c.view.saveScreenshot("message_overlay");
    QSignalSpy picked(c.root, SIGNAL(reactionPicked(QString)));
    ASSERT_TRUE(c.view.click(c.view.find("quickReaction_👍")));
    ASSERT_TRUE(c.closed());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !c.room.reactions.isEmpty(); }));
    EXPECT_EQ(c.room.reactions, QStringList{"$m2 👍"});
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked[0][0].toString(), "👍");
    ASSERT_EQ(shown.count(), 2);
    EXPECT_TRUE(shown[0][0].toBool());
    EXPECT_FALSE(shown[1][0].toBool());

    // A click beside the menu only closes.
    ASSERT_TRUE(c.openMenu("$m1"));
    ASSERT_TRUE(c.view.click(c.view.find("overlayOutside")));
    ASSERT_TRUE(c.closed());
    EXPECT_TRUE(c.room.redactions.isEmpty());

    // Delete asks first, once; only the yes redacts the message.
    QSignalSpy askDelete(&c.actions, &ChatMessageActions::deleteConfirmationRequested);
    ASSERT_TRUE(c.openMenu("$m1"));
    ASSERT_TRUE(c.choose("Delete"));
    ASSERT_TRUE(c.closed());
    ASSERT_EQ(askDelete.count(), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.room.redactions.isEmpty()) << "deleted before the user said yes";
    c.actions.deleteMessage(askDelete[0][0].toString());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !c.room.redactions.isEmpty(); }));
    EXPECT_EQ(c.room.redactions, QStringList{"$m1"});

    // Entries the conversation serves come out as requests with the event.
    QSignalSpy reply(&c.actions, &ChatMessageActions::replyRequested);
    QSignalSpy copy(&c.actions, &ChatMessageActions::copyRequested);
    QSignalSpy forward(c.engine.get(), &ChatMessagesListWidgetModel::forwardRequested);
    QSignalSpy pin(&c.actions, &ChatMessageActions::pinConfirmationRequested);
    for (const QString entry : {"Reply", "Copy", "Forward", "Pin"}) {
        ASSERT_TRUE(c.openMenu("$m2")) << entry.toStdString();
        ASSERT_TRUE(c.choose(entry)) << entry.toStdString();
        ASSERT_TRUE(c.closed()) << entry.toStdString();
    }
    ASSERT_EQ(reply.count(), 1);
    EXPECT_EQ(reply[0][0].value<matrix::MatrixEvent>().eventId, "$m2");
    ASSERT_EQ(copy.count(), 1);
    EXPECT_EQ(copy[0][0].toString(), "text 2");
    ASSERT_EQ(forward.count(), 1);
    ASSERT_EQ(pin.count(), 1);
    EXPECT_FALSE(pin[0][1].toBool());
    // The pin waits for the conversation's confirmation.
    EXPECT_TRUE(c.room.pinned.isEmpty());
    c.actions.togglePin(pin[0][0].toString());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !c.room.pinned.isEmpty(); }));
    EXPECT_EQ(c.room.pinned, QStringList{"$m2"});

    // The message leaves the list while its overlay is open: the overlay
    // goes with it.
    ASSERT_TRUE(c.openMenu("$m2"));
    c.binding.listModel()->setItems(
        {.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(text(1, "@bob:example.org"))}}});
    EXPECT_TRUE(c.closed());
    EXPECT_FALSE(c.root->property("overlayOpen").toBool());
}

// Escape closes the menu wherever it was opened from, runs nothing, and the
// keyboard goes back to where it was (the composer, in a conversation).
TEST(ChatMessageOverlay, EscapeClosesTheMenuAndTheKeyboardGoesBack)
{
    Conversation c({text(1, "@bob:example.org"), text(2, kMe)});
    ASSERT_NE(c.root, nullptr);
    QQmlComponent component(&c.view.engine());
    component.setData("import QtQuick\nTextInput { objectName: \"typing\"; width: 200; height: 20 }", QUrl());
    std::unique_ptr<QObject> made(component.create());
    auto *typing = qobject_cast<QQuickItem *>(made.get());
    ASSERT_NE(typing, nullptr) << component.errorString().toStdString();
    typing->setParentItem(c.view.window()->contentItem());
    typing->forceActiveFocus();

    for (const QString id : {"$m1", "$m2"}) {
        ASSERT_TRUE(c.openMenu(id)) << id.toStdString();
        EXPECT_NE(c.view.window()->activeFocusItem(), typing) << "the open menu left the keyboard to the composer";
        c.view.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(c.closed()) << id.toStdString();
        EXPECT_EQ(c.view.window()->activeFocusItem(), typing) << id.toStdString();
    }
    c.view.typeText("still here");
    EXPECT_EQ(typing->property("text").toString(), "still here");
    EXPECT_TRUE(c.room.redactions.isEmpty());
    EXPECT_TRUE(c.room.reactions.isEmpty());
}

TEST(ChatMessageOverlay, TheMenuOpensUnderThePointerWhereverTheListSits)
{
    // The list in the right part of the window, as beside a chat list.
    ChatMessagesListModel model;
    model.setUserId(kMe);
    model.setItems({.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(text(1, "@bob:example.org"))}}});
    QmlTestHelper view;
    ASSERT_NE(view.load(QStringLiteral(R"(
import QtQuick
import Quelt.Features.Chat.Message
Item {
    property alias model: list.listModel
    ChatMessagesList { id: list; objectName: "list"; x: 300; width: 700; height: 600; menuOptions: ({canReply: true}) }
}
)"),
                        {{"model", QVariant::fromValue<QObject *>(&model)}}, {1000, 600}),
              nullptr);
    ASSERT_TRUE(view.waitFor([&] { return view.find("message_$m1") != nullptr; }));
    QQuickItem *message = view.find("message_$m1");
    const QPointF pointer = message->mapToScene(QPointF(message->width() / 2, message->height() / 2));
    ASSERT_TRUE(view.click(message, Qt::RightButton));
    ASSERT_TRUE(view.waitFor([&] { return view.find("overlayMenu") != nullptr; }));
    QQuickItem *menu = view.find("overlayMenu");
    const QRectF box = menu->mapRectToScene(QRectF(0, 0, menu->width(), menu->height()));
    // Right half of the window: the menu's right edge under the pointer.
    EXPECT_GT(pointer.x(), 500);
    EXPECT_NEAR(box.right(), pointer.x(), 1);
    // The blurred list lies over the list, the copy of the message exactly
    // over the message.
    QQuickItem *blur = view.find("overlayBlur");
    QQuickItem *list = view.find("list");
    ASSERT_TRUE(blur && list);
    EXPECT_EQ(blur->mapRectToScene(QRectF(0, 0, blur->width(), blur->height())),
              list->mapRectToScene(QRectF(0, 0, list->width(), list->height())));
    QQuickItem *copy = view.find("messageCopy_$m1");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mapRectToScene(QRectF(0, 0, copy->width(), copy->height())),
              message->mapRectToScene(QRectF(0, 0, message->width(), message->height())));
}

TEST(ChatMessageOverlay, ItemsLoadTheirOwnRelationsOnceForTheListsLife)
{
    // Opened around an older message: the list may miss newer reactions.
    Conversation c({text(1, "@bob:example.org"), text(2, kMe)}, {}, {}, false);
    ASSERT_NE(c.root, nullptr);
    // Reactions and thread replies of each created item.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return c.relations.relationRequests == 4; }));

    // The reaction only the homeserver knew makes Information available,
    // and the information screen gets it.
    QSignalSpy information(&c.actions, &ChatMessageActions::informationRequested);
    ASSERT_TRUE(c.openMenu("$m1"));
    ASSERT_TRUE(c.entries().contains("Information"));
    ASSERT_TRUE(c.choose("Information"));
    ASSERT_TRUE(c.closed());
    ASSERT_EQ(information.count(), 1);
    const auto reactions = information[0][1].value<QList<ChatUiModelReaction>>();
    ASSERT_EQ(reactions.size(), 1);
    EXPECT_EQ(reactions[0].key, "🎉");

    // The same items made again (another view of the list) ask nothing.
    QmlTestHelper again;
    ASSERT_NE(again.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                         {{"binding", QVariant::fromValue<QObject *>(&c.binding)}}, {700, 600}),
              nullptr);
    ASSERT_TRUE(again.waitFor([&] { return again.find("message_$m1") != nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(c.relations.relationRequests, 4);
}

matrix::MatrixEvent annotation(const QString &id, const QString &target, const QString &key, const QString &sender)
{
    return makeEvent({.type = "m.reaction",
                      .content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", target}, {"key", key}}}},
                      .sender = sender,
                      .ts = 1'700'000'100'000,
                      .eventId = id});
}

matrix::MatrixEvent donation(const QString &id, const QString &target)
{
    return makeEvent({.content = {{"msgtype", "m.quelt.wallet.donate"},
                                  {"body", "donated"},
                                  {"transaction", "0xabc"},
                                  {"amount", "1.5"},
                                  {"symbol", "TON"},
                                  {"network", "ton"},
                                  {"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", target}}}},
                      .sender = "@dave:example.org",
                      .ts = 1'700'000'200'000,
                      .eventId = id});
}

QStringList shownReactions(Conversation &c, const QString &eventId)
{
    QStringList out;
    const auto *list = c.binding.listModel();
    for (int row = 0; row < list->rowCount(); ++row) {
        const auto *message = std::get_if<ChatMessageUiModel>(&list->item(row));
        if (!message || message->event->eventId != eventId)
            continue;
        const auto *relations = c.binding.relationsOf(itemId(list->item(row)));
        if (!relations)
            return {"no relations object"};
        for (const auto &r : relations->reactions())
            out << r.event->eventId + " " + r.key + " " + r.event->sender;
    }
    out.sort();
    return out;
}

// A list that holds the room's newest events shows the same reactions and
// donations as one that asks the homeserver for them, without asking; a
// thread the server's summary names is still loaded.
TEST(ChatMessageOverlay, HeldReactionsEqualTheHomeserversWithoutAsking)
{
    const QList<matrix::MatrixEvent> related{annotation("$loaded", "$m1", "🎉", "@carol:example.org"),
                                             donation("$gift", "$m1")};
    auto summarised = text(2, kMe);
    summarised.unsignedData.insert("m.relations", QJsonObject{{"m.thread", QJsonObject{{"count", 1}}}});
    const auto events = QList<matrix::MatrixEvent>{text(1, "@bob:example.org"), summarised} + related;
    // The same events, opened around an older message: every item asks.
    Conversation asked(events, {}, {}, false);
    asked.relations.moreOnM1 = {related.at(1)};
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return asked.relations.relationRequests == 4; }));

    Conversation held(events);
    ASSERT_TRUE(held.view.waitFor([&] { return held.message("$m1") && held.message("$m2"); }));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return held.relations.relationRequests == 1; }));

    EXPECT_EQ(shownReactions(held, "$m1"), shownReactions(asked, "$m1"));
    EXPECT_EQ(shownReactions(held, "$m1").size(), 2);
    EXPECT_EQ(shownReactions(held, "$m2"), shownReactions(asked, "$m2"));
    QCoreApplication::processEvents();
    EXPECT_EQ(held.relations.relationRequests, 1) << "only the summarised thread is asked";
}

// Relation pages that arrive only when the test opens the gate.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

class HeldRelationSource : public IRoomEventSource {
public:
    Gate gate;
    int started = 0;
    QCoro::Task<RelationsPage> relations(QString, QString, QString, int, bool) override
    {
        ++started;
        Gate *waitOn = &gate;
        co_await qCoro(waitOn, &Gate::opened);
        co_return RelationsPage{};
    }
    QCoro::Task<MessagesPage> messages(QString, std::optional<QString>, QString, QString) override
    {
        co_return MessagesPage{};
    }
    QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString, QString) override { co_return std::nullopt; }
};

TEST(ChatMessageOverlay, ClosingTheListWhileItemsLoadTheirRelationsIsSafe)
{
    HeldRelationSource source;
    auto binding = std::make_unique<ChatMessagesListBinding>();
    binding->setViewModel(nullptr, kMe);
    binding->setRelationSource(&source);
    binding->listModel()->setItems(
        {.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(text(1, "@bob:example.org"))}}});
    QmlTestHelper view;
    ASSERT_NE(view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                        {{"listModel", QVariant::fromValue<QObject *>(binding->listModel())}}, {600, 400}),
              nullptr);
    // The view was given the model only: make the item's relations as the
    // list would, owned by its view.
    ASSERT_TRUE(view.waitFor([&] { return view.find("message_$m1") != nullptr; }));
    const QString id = itemId(binding->listModel()->item(0));
    ASSERT_NE(binding->itemCreated(id, view.find("message_$m1")), nullptr);
    ASSERT_EQ(source.started, 1); // the reactions page is on its way

    // The conversation closes: the list's side goes first, its items later.
    binding.reset();
    Q_EMIT source.gate.opened();
    QCoreApplication::processEvents();
    EXPECT_EQ(source.started, 1); // nothing asked after the list was gone
}

matrix::MatrixEvent file(const QString &body)
{
    return makeEvent({.content = {{"msgtype", "m.file"}, {"body", body}, {"url", "mxc://example.org/abc"}},
                      .sender = "@bob:example.org",
                      .ts = 1'700'000'000'000,
                      .eventId = "$file"});
}

TEST(ChatMessageOverlay, SaveAsWritesTheDownloadOrShowsAnError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Conversation c({file("../../secret/report.pdf")});
    ASSERT_NE(c.root, nullptr);
    QSignalSpy saved(&c.actions, &ChatMessageActions::saved);
    QSignalSpy failed(&c.actions, &ChatMessageActions::saveFailed);

    // Through the menu: the dialog suggests the bare name; the bytes land.
    c.dialog.path = dir.filePath("out.pdf");
    ASSERT_TRUE(c.openMenu("$file"));
    EXPECT_TRUE(c.entries().contains("SaveAs"));
    EXPECT_FALSE(c.entries().contains("Copy"));
    ASSERT_TRUE(c.choose("SaveAs"));
    ASSERT_TRUE(c.closed());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return saved.count() == 1; }));
    EXPECT_EQ(c.dialog.asked, QStringList{"Please select an output directory|report.pdf"});
    QFile written(dir.filePath("out.pdf"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "file bytes");
    EXPECT_EQ(saved[0][0].toString(), "File saved successfully");

    struct Case {
        const char *what;
        bool downloadFails;
        std::optional<QString> path;
        bool expectAsked, expectFailure;
    };
    const Case cases[] = {
        {"download fails: an error, no file", true, dir.filePath("a.pdf"), true, true},
        {"dialog cancelled: nothing", false, std::nullopt, true, false},
        {"unwritable place: an error", false, dir.filePath("missing/dir/a.pdf"), true, true},
    };
    for (const auto &k : cases) {
        c.dialog.asked.clear();
        failed.clear();
        saved.clear();
        c.attachments.fail = k.downloadFails;
        c.dialog.path = k.path;
        await(c.actions.saveAttachment(file("report.pdf")));
        EXPECT_EQ(!c.dialog.asked.isEmpty(), k.expectAsked) << k.what;
        EXPECT_EQ(failed.count(), k.expectFailure ? 1 : 0) << k.what;
        EXPECT_EQ(saved.count(), 0) << k.what;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("a.pdf")));
}

matrix::MatrixEvent encrypted()
{
    return makeEvent({.type = "m.room.encrypted",
                      .content = {{"algorithm", "m.megolm.v1.aes-sha2"}, {"session_id", "s"}, {"ciphertext", "c"}},
                      .sender = "@bob:example.org",
                      .ts = 1'700'000'000'000,
                      .eventId = "$secret"});
}

TEST(ChatMessageOverlay, TryDecryptShowsTheReadableMessageOrAsksOtherDevices)
{
    Conversation c({encrypted()}, {{"canReply", true}, {"experimentalFeatures", true}});
    ASSERT_NE(c.root, nullptr);
    QSignalSpy decrypted(&c.actions, &ChatMessageActions::decrypted);

    // Backup without the key, still encrypted, or failing: a key request
    // at most, nothing shown.
    c.decryptor.result = std::nullopt;
    await(c.actions.tryDecrypt(encrypted()));
    c.decryptor.result = encrypted();
    await(c.actions.tryDecrypt(encrypted()));
    c.decryptor.fail = true;
    await(c.actions.tryDecrypt(encrypted()));
    EXPECT_EQ(c.decryptor.keyRequests, 2);
    EXPECT_EQ(decrypted.count(), 0);

    // The backup has it: the item shows the readable message.
    c.decryptor.fail = false;
    c.decryptor.result = makeEvent({.content = {{"msgtype", "m.text"}, {"body", "now readable"}},
                                    .sender = "@bob:example.org",
                                    .ts = 1'700'000'000'000,
                                    .eventId = "$secret"});
    // The list draws an undecryptable event as a system line; a message
    // item that still carries one offers the entry.
    const ChatUiModel item = ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(encrypted())};
    c.binding.listModel()->setItems({.topItems = {item}});
    QStringList names;
    for (const auto &e : c.binding.listModel()->menuEntries(0, {{"experimentalFeatures", true}}))
        names << e.toMap().value("entry").toString();
    ASSERT_TRUE(names.contains("TryDecrypt"));
    c.actions.run(itemId(item), "TryDecrypt");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return decrypted.count() == 1; }));
    EXPECT_EQ(decrypted[0][0].toString(), "Message successfully decrypted");
    ASSERT_TRUE(c.view.waitFor([&] {
        // The text bubble draws the body light until the pointer reaches it,
        // then into its selectable text's document.
        auto *light = QmlTestHelper::findBelow(c.message("$secret"), "lightText");
        if (light && light->isVisible())
            return light->property("text").toString().contains("now readable");
        auto *body = QmlTestHelper::findBelow(c.message("$secret"), "blockText");
        auto *document = body ? body->property("textDocument").value<QQuickTextDocument *>() : nullptr;
        return document && document->textDocument()->toPlainText().startsWith("now readable");
    }));
}

TEST(ChatMessageOverlay, RefusedMessagesOfferResendEditCopyRemoveAndOthersWithoutEchoNothing)
{
    Conversation c({text(1, "@bob:example.org")});
    ASSERT_NE(c.root, nullptr);
    ProcessingMessageData data;
    data.uuid = "u1";
    data.roomId = kRoom;
    data.text = "lost";
    data.txId = "tx-1";
    // A message the server refused, before any echo: its menu sends it
    // again, copies its text or removes it; no reactions.
    const ChatUiModel failedItem = ChatProcessingMessageUiModel{
        std::make_shared<const IProcessingMessage>(ProcessingMessageError{data, SendFailure::tooLarge}), kMe,
        std::nullopt, {}, false, false};
    c.binding.listModel()->setItems({.topItems = {failedItem, ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(text(1, "@bob:example.org"))}}});
    const QString id = itemId(failedItem);
    EXPECT_FALSE(c.binding.listModel()->menuOffersReactions(0, {{"canReact", true}}));
    ASSERT_TRUE(c.openMenu(""));
    EXPECT_EQ(c.entries(), (QStringList{"Resend", "Edit", "Copy", "Remove"}));
    // Its text is copied as it was written.
    QSignalSpy copies(&c.actions, &ChatMessageActions::copyRequested);
    ASSERT_TRUE(c.choose("Copy"));
    ASSERT_TRUE(c.closed());
    ASSERT_EQ(copies.count(), 1);
    EXPECT_EQ(copies.first().first().toString(), "lost");
    // Edited as its local echo: no event id, its transaction id and text.
    QList<matrix::MatrixEvent> edits;
    QObject::connect(&c.actions, &ChatMessageActions::editRequested, &c.actions,
                     [&edits](const matrix::MatrixEvent &event) { edits << event; });
    c.actions.run(id, "Edit");
    ASSERT_EQ(edits.size(), 1);
    const matrix::MatrixEvent echo = edits.first();
    EXPECT_TRUE(echo.eventId.isEmpty());
    EXPECT_EQ(echo.transactionId, "tx-1");
    EXPECT_EQ(echo.roomId, kRoom);
    EXPECT_EQ(echo.content.value("body").toString(), "lost");
    EXPECT_FALSE(echo.content.contains("formatted_body"));
    // The actions of a failed send go to the failed sends by transaction.
    c.actions.run(id, "Resend");
    c.actions.run(id, "Remove");
    EXPECT_EQ(c.failed.calls, (QStringList{"resend tx-1", "remove tx-1"}));
    QSignalSpy menus(c.root, SIGNAL(menuRequested(QString, QVariant, bool, qreal, qreal)));

    // A message still being sent opens nothing.
    data.uuid = "u2";
    data.txId = "tx-2";
    const ChatUiModel sendingItem = ChatProcessingMessageUiModel{
        std::make_shared<const IProcessingMessage>(ProcessingMessageSending{data}), kMe, std::nullopt, {}, false, false};
    c.binding.listModel()->setItems({.topItems = {sendingItem}});
    ASSERT_TRUE(c.view.waitFor([&] { return c.message("") != nullptr; }));
    c.view.click(c.message(""), Qt::RightButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.overlay(), nullptr);
    EXPECT_EQ(menus.count(), 0);
    // An item that is gone runs nothing.
    c.actions.run("no such item", "Remove");
    EXPECT_EQ(c.failed.calls.size(), 2);
}

} // namespace

#include "ChatMessageOverlayTest.moc"
