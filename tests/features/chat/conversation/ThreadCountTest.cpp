// The thread's message count: the homeserver's page count with its "+"
// until more thread events are loaded here; only "m.thread" relations to
// this root count.
#include "MatrixEvent.h"
#include "ThreadModel.h"

#include <gtest/gtest.h>

using quelt::chat::ThreadModel;
using quelt::matrix::MatrixEvent;

namespace {

MatrixEvent related(const QString &relType, const QString &to)
{
    MatrixEvent event;
    event.type = QStringLiteral("m.room.message");
    QJsonObject content{{"body", "x"}};
    if (!relType.isEmpty()) {
        QJsonObject relates{{"rel_type", relType}, {"event_id", to}};
        if (relType == QLatin1String("m.in_reply_to"))
            relates = QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", to}}}};
        content.insert(QStringLiteral("m.relates_to"), relates);
    }
    event.content = content;
    return event;
}

} // namespace

TEST(ThreadCount, TheServerCountHoldsUntilMoreAreLoadedHere)
{
    struct Case {
        ThreadModel::Count server;
        int local;
        ThreadModel::Count shown;
    };
    const Case cases[] = {
        {{100, true}, 40, {100, true}},   // "100+ messages" while fewer are loaded
        {{100, true}, 100, {100, true}},  // equal: still the server's
        {{100, true}, 101, {101, false}}, // more loaded: the exact local number
        {{0, false}, 3, {3, false}},      // not yet counted by the server
        {{7, false}, 2, {7, false}},
    };
    for (const Case &c : cases) {
        const auto shown = ThreadModel::shownCount(c.server, c.local);
        EXPECT_EQ(shown.events, c.shown.events) << c.server.events << " " << c.local;
        EXPECT_EQ(shown.more, c.shown.more) << c.server.events << " " << c.local;
    }
}

TEST(ThreadCount, OnlyThreadRelationsToThisRootCount)
{
    const MatrixEvent inThread = related("m.thread", "$root");
    const MatrixEvent otherThread = related("m.thread", "$other");
    const MatrixEvent reply = related("m.in_reply_to", "$root");
    const MatrixEvent edit = related("m.replace", "$root");
    const MatrixEvent plain = related({}, {});
    EXPECT_EQ(ThreadModel::localCount({&inThread, &otherThread, &reply, &edit, &plain, &inThread, nullptr}, "$root"),
              2);
    EXPECT_EQ(ThreadModel::localCount({}, "$root"), 0);
}
