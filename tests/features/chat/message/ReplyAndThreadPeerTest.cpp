// An independent member (matrix-nio) answers our message, which we edited,
// with a reply and with a thread reply that mentions us: the reply quotes
// the edited text, fetched from the server, and the message's thread
// summary shows the reply, its sender, the mention mark and the count.

#include "Await.h"
#include "ChatMessagesListBinding.h"
#include "ClientRoomEventSource.h"
#include "MatrixClient.h"
#include "NioPeerFixture.h"
#include "QmlTestHelper.h"

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;
using quelt::test::QmlTestHelper;

namespace {

class ReplyAndThreadPeer : public test::NioPeerFixture {};

QQuickItem *rowItem(QmlTestHelper &view, int index)
{
    auto *list = qobject_cast<QQuickItem *>(view.find("messagesListView"));
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
    return item;
}

TEST_F(ReplyAndThreadPeer, ARepliesQuoteTheEditAndTheThreadSummaryShowsTheMention)
{
    ASSERT_NO_FATAL_FAILURE(signInUs("quoted"));
    auto &client = *me.client;
    ASSERT_NO_FATAL_FAILURE(registerPeer("replynio"));
    ASSERT_NO_FATAL_FAILURE(openRoom());

    // Our question, then its edit.
    const QString question =
        await(client.sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "first question"}}));
    await(client.sendRoomEvent(
        roomId, "m.room.message",
        {{"msgtype", "m.text"},
         {"body", "* better question"},
         {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", "better question"}}},
         {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", question}}}}));
    ASSERT_OK(peer.call("wait_text", {{"room_id", roomId}, {"body", "first question"}}));

    // The peer's reply and its thread reply that mentions us.
    const QJsonObject answer = peer.call(
        "send_content",
        {{"room_id", roomId},
         {"content", QJsonObject{{"msgtype", "m.text"},
                                 {"body", "> <" + client.userId() + "> first question\n\nmy answer"},
                                 {"format", "org.matrix.custom.html"},
                                 {"formatted_body", "<mx-reply><blockquote>first question</blockquote></mx-reply>my answer"},
                                 {"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", question}}}}}}}});
    ASSERT_OK(answer);
    const QJsonObject threaded = peer.call(
        "send_content",
        {{"room_id", roomId},
         {"content",
          QJsonObject{{"msgtype", "m.text"},
                      {"body", "you: look at this"},
                      {"format", "org.matrix.custom.html"},
                      {"formatted_body", "<a href=\"https://matrix.to/#/" + client.userId() + "\">you</a>: look at this"},
                      {"m.relates_to", QJsonObject{{"rel_type", "m.thread"},
                                                   {"event_id", question},
                                                   {"is_falling_back", true},
                                                   {"m.in_reply_to", QJsonObject{{"event_id", question}}}}}}}});
    ASSERT_OK(threaded);
    // A reply in plain text only, as a client without formatting sends it.
    const QJsonObject plain = peer.call(
        "send_content",
        {{"room_id", roomId},
         {"content", QJsonObject{{"msgtype", "m.text"},
                                 {"body", "> <" + client.userId() + "> first question\n\nmy plain answer"},
                                 {"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", question}}}}}}}});
    ASSERT_OK(plain);

    ClientRoomEventSource source(client);
    const auto reply = await(source.event(roomId, answer.value("event_id").toString()));
    const auto root = await(source.event(roomId, question));
    ASSERT_TRUE(reply && root);

    // The list holds the reply and the question as first sent; the quoted
    // message is looked up again, so its edit comes from the server.
    ChatMessagesListBinding binding;
    binding.setViewModel(nullptr, client.userId());
    binding.setRelationSource(&source);
    binding.listModel()->setItems({.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(*reply)}}});
    binding.followRoom(&client, roomId);
    QmlTestHelper view;
    // Without a view model the list would show its loading state.
    QQuickItem *list = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\n"
                                                "ChatMessagesList { hasItems: true }"),
                                 {{"binding", QVariant::fromValue<QObject *>(&binding)}}, {700, 500});
    ASSERT_NE(list, nullptr);
    QQuickItem *preview = nullptr;
    ASSERT_TRUE(view.waitFor([&] {
        preview = rowItem(view, 0) ? QmlTestHelper::findBelow(rowItem(view, 0), "replyPreview") : nullptr;
        return preview && QmlTestHelper::findBelow(preview, "replyText")->property("text").toString().contains(
                              "better question");
    }, std::chrono::seconds(20))) << peer.diagnostics().toStdString();
    // The user quoted by someone else: the avatar shows.
    EXPECT_TRUE(QmlTestHelper::findBelow(preview, "replyAvatar")->isVisible());
    // Above the preview, only the answer: the quote the peer sent for
    // readers without replies is gone from the bubble.
    const auto onlyAnswer = [&](const QString &answerText) {
        QQuickItem *row = rowItem(view, 0);
        QQuickItem *message = row ? QmlTestHelper::findBelow(row, "message_" + row->property("eventId").toString()) : nullptr;
        if (!message && row)
            for (QQuickItem *child : row->childItems())
                if (child->objectName().startsWith("message_"))
                    message = child;
        const QString body = message ? message->property("body").toString() : QString();
        return body == answerText;
    };
    EXPECT_TRUE(view.waitFor([&] { return onlyAnswer("my answer"); }));
    const auto plainReply = await(source.event(roomId, plain.value("event_id").toString()));
    ASSERT_TRUE(plainReply);
    binding.listModel()->setItems(
        {.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(*plainReply)}}});
    EXPECT_TRUE(view.waitFor([&] { return onlyAnswer("my plain answer"); }));
    view.saveScreenshot("reply-from-nio-without-fallback");

    // The question on screen loads its thread from the server.
    binding.listModel()->setItems({.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(*root)}}});
    QQuickItem *summary = nullptr;
    ASSERT_TRUE(view.waitFor([&] {
        summary = rowItem(view, 0) ? QmlTestHelper::findBelow(rowItem(view, 0), "threadSummary") : nullptr;
        return summary != nullptr;
    }, std::chrono::seconds(20)));
    EXPECT_EQ(QmlTestHelper::findBelow(summary, "threadCount")->property("text").toString(), "1");
    EXPECT_EQ(QmlTestHelper::findBelow(summary, "threadText")->property("text").toString(), "you: look at this");
    EXPECT_TRUE(QmlTestHelper::findBelow(summary, "threadMention")->isVisible());
    EXPECT_EQ(QmlTestHelper::findBelow(summary, "threadAvatar_0")->property("senderId").toString(),
              peerUser);
}

} // namespace
