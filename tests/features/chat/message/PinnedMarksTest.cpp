// Pinned messages in the list: the pinned mark and the menu's Pin or Unpin
// follow the room's pinned events, for a message pinned as itself and for
// an edited one whose first form was pinned; the system line of a pin
// change names who pinned or unpinned.

#include "ChatMessagesListModel.h"
#include "EventBuilder.h"
#include "QmlTestHelper.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// Gives the list model a set of pinned event ids and checks what follows from it in the roles, the
// menu entries and the drawn mark. Three rows cover the cases: a plain message, an edited one and
// a redacted one. A second test feeds the model state events that change the pinned list, and
// reads the wording it makes from the old and the new content.
const QString kMe = QStringLiteral("@me:example.org");

matrix::SharedEvent event(const QString &id, const QJsonObject &content, const QJsonObject &unsignedData = {})
{
    return std::make_shared<const matrix::MatrixEvent>(
        makeEvent({.content = content, .sender = kMe, .ts = 1000, .eventId = id, .unsignedData = unsignedData}));
}

// Reduces menu entries to their names in menu order, so tests can compare them as plain strings.
QStringList entryNames(const QVariantList &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << e.toMap().value("entry").toString();
    return out;
}

TEST(PinnedMarks, TheRoomsPinnedEventsDecideMarkAndMenu)
{
    const QJsonObject text{{"msgtype", "m.text"}, {"body", "plain"}};
    // $edited was pinned as first sent; it shows its newest edit $edit.
    ChatMessageUiModel edited{.event = event("$edited", text),
                              .replacement = event("$edit", {{"msgtype", "m.text"},
                                                             {"body", "new"},
                                                             {"m.relates_to", QJsonObject{{"rel_type", "m.replace"},
                                                                                          {"event_id", "$edited"}}}}),
                              .isEdited = true};
    // Redacted: the content is empty and the unsigned data says what redacted it.
    const ChatMessageUiModel gone{.event = event("$gone", {}, {{"redacted_because", QJsonObject{{"type", "m.room.redaction"}}}})};
    ChatMessagesListModel model;
    model.setUserId(kMe);
    model.setItems({.topItems = {ChatMessageUiModel{.event = event("$plain", text)}, edited, gone}});
    const QVariantMap options{{"canTogglePin", true}, {"canRedact", true}};
    // Collects the event ids of the rows the model calls pinned, in row order. It reads the model
    // at each call, so it can be used before and after a change.
    const auto pinnedRows = [&] {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.data(model.index(row), ChatMessagesListModel::IsPinnedRole).toBool())
                out << model.data(model.index(row), ChatMessagesListModel::EventIdRole).toString();
        return out;
    };

    EXPECT_TRUE(pinnedRows().isEmpty());
    EXPECT_TRUE(entryNames(model.menuEntries(0, options)).contains("Pin"));
    EXPECT_TRUE(model.menuEntries(2, options).isEmpty()); // redacted, not pinned: no menu

    model.setPinnedEventIds({"$plain", "$edited", "$gone"});
    // The edited row is pinned through its first id "$edited" but reports the id of its newest
    // form, so "$edit" is what appears here.
    EXPECT_EQ(pinnedRows(), (QStringList{"$plain", "$edit", "$gone"}));
    EXPECT_TRUE(entryNames(model.menuEntries(0, options)).contains("Unpin"));
    EXPECT_FALSE(entryNames(model.menuEntries(0, options)).contains("Pin"));
    EXPECT_TRUE(entryNames(model.menuEntries(1, options)).contains("Unpin"));
    // A redacted message keeps a menu only to be unpinned. "canRedact" is set too, yet it adds no
    // entry for a message that is already redacted.
    EXPECT_EQ(entryNames(model.menuEntries(2, options)), QStringList{"Unpin"});
    // Where pinning is not allowed the redacted message opens nothing.
    EXPECT_TRUE(model.menuEntries(2, {{"canRedact", true}}).isEmpty());

    // On screen: the pinned mark of the pinned message only.
    model.setPinnedEventIds({"$plain"});
    QmlTestHelper view;
    ASSERT_NE(view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                        {{"listModel", QVariant::fromValue<QObject *>(&model)}}, {600, 400}),
              nullptr);
    ASSERT_TRUE(view.waitFor([&] { return view.find("message_$plain") && view.find("message_$edit"); }));
    EXPECT_TRUE(QmlTestHelper::findBelow(view.find("message_$plain"), "pinnedMark")->isVisible());
    // "$edited" is no longer in the list, so the edited row has lost its mark while the plain one
    // keeps it.
    EXPECT_FALSE(QmlTestHelper::findBelow(view.find("message_$edit"), "pinnedMark")->isVisible());
    model.setPinnedEventIds({});
    // Checked without waiting: the mark has to follow the model as soon as the ids are set.
    EXPECT_FALSE(QmlTestHelper::findBelow(view.find("message_$plain"), "pinnedMark")->isVisible());
}

// The wording follows from comparing the number of pinned ids with the number before. More ids
// than before reads as pinned, while fewer or equally many reads as unpinned.
TEST(PinnedMarks, PinChangesReadAsWhoPinnedOrUnpinned)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    // Builds a pin change with `now` ids after it and `before` ids ahead of it. The ids count up
    // from "$p0", so 3 and 2 mean that "$p2" was added.
    const auto change = [](const QString &id, const QString &sender, int now, std::optional<int> before) {
        QJsonArray pinned, previous;
        for (int i = 0; i < now; ++i)
            pinned << QString("$p%1").arg(i);
        QJsonObject unsignedData;
        // Without a value there is no prev_content at all, which is not the same as an empty
        // earlier list.
        if (before) {
            for (int i = 0; i < *before; ++i)
                previous << QString("$p%1").arg(i);
            unsignedData.insert("prev_content", QJsonObject{{"pinned", previous}});
        }
        return ChatUiModel{ChatSystemMessageUiModel{std::make_shared<const matrix::MatrixEvent>(makeEvent({.type = "m.room.pinned_events",
                                                                .content = {{"pinned", pinned}},
                                                                .sender = sender,
                                                                .eventId = id,
                                                                .stateKey = QString(),
                                                                .unsignedData = unsignedData}))}};
    };
    // In order: 3 after 2 is a pin by the user, 2 after 3 an unpin by Bob, 1 with no earlier
    // content a pin, and 2 after 2 an unpin.
    model.setItems({.topItems = {change("$a", kMe, 3, 2), change("$b", "@bob:example.org", 2, 3),
                                 change("$c", "@bob:example.org", 1, std::nullopt),
                                 change("$d", "@bob:example.org", 2, 2)}});
    // Without a member name the name is made from the user id.
    const QStringList expected{"You pinned message", "Bob unpinned message", "Bob pinned message",
                               "Bob unpinned message"};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(model.data(model.index(row), ChatMessagesListModel::BodyRole).toString(), expected[row]) << row;
}

} // namespace
