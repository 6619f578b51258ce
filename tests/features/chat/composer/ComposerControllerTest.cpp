// The reply, forward and edit targets exclude each other, in a fixed order.
#include <MessageInputController.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quelt::chat {
namespace {

matrix::MatrixEvent event(const QString &id)
{
    matrix::MatrixEvent e;
    e.eventId = id;
    e.type = QStringLiteral("m.room.message");
    return e;
}

enum class Target { reply, forward, edit };

void set(MessageInputController &controller, Target target, OptionalEvent value)
{
    switch (target) {
    case Target::reply: controller.setReplayEvent(std::move(value)); break;
    case Target::forward: controller.setForwardEvent(std::move(value)); break;
    case Target::edit: controller.setEditEvent(std::move(value)); break;
    }
}

// "r", "f", "e" for each target that is set.
QString targets(const MessageInputController &controller)
{
    QString out;
    if (controller.replayEvent())
        out += u'r';
    if (controller.forwardEvent())
        out += u'f';
    if (controller.editEvent())
        out += u'e';
    return out;
}

TEST(ComposerController, OneTargetAtATimeAndTheSetOneIsHeardFirst)
{
    struct Case {
        Target before;
        Target set;
        QString left;
        QStringList heard;
    };
    const Case cases[] = {
        {Target::forward, Target::reply, "r", {"reply", "forward"}},
        {Target::edit, Target::reply, "r", {"reply", "edit"}},
        {Target::reply, Target::forward, "f", {"forward", "reply"}},
        {Target::edit, Target::forward, "f", {"forward", "edit"}},
        {Target::reply, Target::edit, "e", {"edit", "reply"}},
        {Target::forward, Target::edit, "e", {"edit", "forward"}},
    };
    for (const Case &c : cases) {
        MessageInputController controller;
        set(controller, c.before, event(QStringLiteral("$before")));
        QStringList heard;
        QObject::connect(&controller, &MessageInputController::replayEventChanged, [&] { heard << "reply"; });
        QObject::connect(&controller, &MessageInputController::forwardEventChanged, [&] { heard << "forward"; });
        QObject::connect(&controller, &MessageInputController::editEventChanged, [&] { heard << "edit"; });
        set(controller, c.set, event(QStringLiteral("$target")));
        EXPECT_EQ(targets(controller), c.left);
        EXPECT_EQ(heard, c.heard);
    }
}

TEST(ComposerController, SettingNothingEmptiesOnlyThatTarget)
{
    for (Target kept : {Target::reply, Target::forward, Target::edit}) {
        for (Target emptied : {Target::reply, Target::forward, Target::edit}) {
            if (kept == emptied)
                continue;
            MessageInputController controller;
            set(controller, kept, event(QStringLiteral("$kept")));
            const QString before = targets(controller);
            set(controller, emptied, std::nullopt);
            EXPECT_EQ(targets(controller), before);
        }
    }
    MessageInputController controller;
    controller.setLastEvent(event(QStringLiteral("$last")));
    controller.setReplayEvent(event(QStringLiteral("$r")));
    controller.setEditEvent(event(QStringLiteral("$e")));
    EXPECT_EQ(controller.lastEvent()->eventId, QStringLiteral("$last"));
}

} // namespace
} // namespace quelt::chat
