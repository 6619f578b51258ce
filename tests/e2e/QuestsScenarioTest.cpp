// The community quests from the program's own start: the welcome page opened
// from the product's quest link that another user sent, its first steps and
// its social epochs, against a homeserver that carries the quest API (the
// test homeserver with its quest extension, whose operator API sets what a
// user has passed) and against one that does not (the scenarios' own
// server, which in the real-server tier is Synapse).

#include "E2eServer.h"
#include "Scenario.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

using namespace std::chrono_literals;

namespace quelt::test {
namespace {

// The link of the product's web site that opens the quests' welcome page.
const QString kWelcomeLink = QStringLiteral("https://quelt.chat/#/orvane_welcome");

class Quests : public Scenario {
protected:
    // Nora's room with the quest link in it, open in the program.
    void openTheLinkNoraSent()
    {
        ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QStringLiteral("Quest news")));
        ASSERT_TRUE(app.openChat(roomId));
        ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
        ASSERT_PEER(nio.call("send_text", {{"room_id", roomId}, {"body", kWelcomeLink}}));
        ASSERT_TRUE(app.waitText(kWelcomeLink));
        QQuickItem *link = app.shownText(kWelcomeLink);
        ASSERT_NE(link, nullptr);
        // On the link's first characters, as a user aims at a link.
        const QPointF at = link->mapToScene(QPointF(8, link->height() / 2));
        QTest::mouseClick(app.window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        ASSERT_NE(app.waitShown(QStringLiteral("orvaneWelcomeScreen")), nullptr) << app.failure("no welcome page").message();
    }

    // Taps a control once the screen has settled: no page still coming in
    // or going (the page below is still drawn then and takes what falls
    // through) and the control at rest where it stays, as a user waits.
    ::testing::AssertionResult tapSettled(const QString &objectName)
    {
        QPointF last(-1, -1);
        bool tapped = false;
        const auto settledAndTapped = [&] {
            QObject *navigator = app.find(QStringLiteral("signedInNavigator"));
            if (!navigator || navigator->property("transitioning").toBool())
                return false;
            QQuickItem *item = nullptr;
            for (QQuickItem *shown : app.shownItems(objectName))
                item = item ? item : shown;
            if (!item)
                return false;
            const QPointF at = item->mapToScene(QPointF(0, 0));
            const bool still = at == last;
            last = at;
            if (!still)
                return false;
            tapped = app.click(item);
            return tapped;
        };
        return app.waitUntil(settledAndTapped, QStringLiteral("%1 at rest and tapped").arg(objectName));
    }
    QString taskStatus(const QString &type)
    {
        QObject *model = app.findObjectOfClass("quelt::orvane::OrvaneTasksModel");
        if (!model)
            return {};
        for (const QVariant &task : model->property("tasks").toList()) {
            const QVariantMap map = task.toMap();
            if (map.value(QStringLiteral("type")).toString() == type)
                return map.value(QStringLiteral("status")).toString();
        }
        return {};
    }
};

// The quest server's operator: what a user has passed, and their epochs.
bool operatorPut(const QUrl &server, const QString &path, const QJsonDocument &body)
{
    QNetworkAccessManager network;
    QUrl url = server;
    url.setPath(path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(network.put(request, body.toJson(QJsonDocument::Compact)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->error() == QNetworkReply::NoError;
}

// A user id needs no escaping in a path ("@", ":" and "." are path
// characters).
QString usersPath(const QString &userId, const char *what)
{
    return QStringLiteral("/_quests_admin/v1/users/%1/%2").arg(userId, QString::fromLatin1(what));
}

} // namespace

TEST_F(Quests, AServerWithoutTheQuestApiSaysSoOnEveryQuestPage)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(openTheLinkNoraSent());
    app.screenshot(QStringLiteral("quests-welcome"));

    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneWelcomeRequired")));
    QQuickItem *tasksError = app.waitShown(QStringLiteral("orvaneTasksError"));
    ASSERT_NE(tasksError, nullptr) << app.failure("the first steps say nothing").message();
    EXPECT_TRUE(app.shownText(QStringLiteral("This server does not offer quests."), tasksError));
    app.screenshot(QStringLiteral("quests-tasks-no-quest-api"));

    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneBack")));
    ASSERT_NE(app.waitShown(QStringLiteral("orvaneWelcomeSocial")), nullptr);
    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneWelcomeSocial")));
    QQuickItem *socialError = app.waitShown(QStringLiteral("orvaneSocialError"));
    ASSERT_NE(socialError, nullptr) << app.failure("the epochs say nothing").message();
    EXPECT_TRUE(app.shownText(QStringLiteral("This server does not offer quests."), socialError));
    app.screenshot(QStringLiteral("quests-epochs-no-quest-api"));
}

class QuestsOnAQuestServer : public Quests {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        if (HasFatalFailure())
            return;
        if (!E2eServer::isTestHomeserver())
            GTEST_SKIP() << "a server's quests are played by the test homeserver's quest extension";
        const QString failed = questServer.start({QStringLiteral("--quest-extension")});
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        ASSERT_NO_FATAL_FAILURE(useServer(questServer.url()));
    }
    TestHomeserverProcess questServer;
};

TEST_F(QuestsOnAQuestServer, TheStepsProgressThroughTheAddressSheetAndTheEpochLeadsToItsRoom)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_TRUE(operatorPut(server(), usersPath(me.userId, "quests"),
                            QJsonDocument(QJsonObject{{"wallet", true}, {"room2", false}})));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(openTheLinkNoraSent());

    // The epoch that runs now, with nora's room as its quest room.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject room{{"id", 7},           {"roomId", roomId},     {"points", 42},
                           {"started", true},   {"completed", false},   {"startDate", now - 86400},
                           {"endDate", now + 7 * 86400}, {"title", "Quest news"}};
    const QJsonObject epoch{{"id", 1},          {"startDate", now - 86400}, {"endDate", now + 7 * 86400},
                            {"started", true},  {"completed", false},       {"totalPoints", 42},
                            {"title", "Season One"}, {"rooms", QJsonArray{room}}};
    ASSERT_TRUE(operatorPut(server(), usersPath(me.userId, "epochs"), QJsonDocument(QJsonArray{epoch})));

    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneWelcomeRequired")));
    ASSERT_NE(app.waitShown(QStringLiteral("orvaneTaskRow_participant")), nullptr)
        << app.failure("no first steps").message();
    ASSERT_EQ(app.find(QStringLiteral("orvaneSocialScreen")), nullptr) << app.failure("the epochs opened too").message();
    EXPECT_EQ(taskStatus(QStringLiteral("wallet")), QStringLiteral("completed"));
    EXPECT_EQ(taskStatus(QStringLiteral("participant")), QStringLiteral("open"));
    EXPECT_EQ(taskStatus(QStringLiteral("room2")), QStringLiteral("open"));
    EXPECT_EQ(app.find(QStringLiteral("orvaneTasksError"))->isVisible(), false);

    // The participant's sheet: an address the server refuses, then a good one.
    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneTaskRow_participant")));
    ASSERT_NE(app.waitShown(QStringLiteral("orvaneModalConnectWallet")), nullptr);
    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneAddressInput")));
    app.type(QStringLiteral("not an address"));
    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneAddressConfirm")));
    ASSERT_TRUE(app.waitText(QStringLiteral("Something went wrong. Please check that the address you provided is correct.")));
    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneAddressClear")));
    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneAddressInput")));
    const QString address = QStringLiteral("0:") + QString(QStringLiteral("ab12")).repeated(16);
    app.type(address);
    app.screenshot(QStringLiteral("quests-address-sheet"));
    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneAddressConfirm")));
    ASSERT_TRUE(app.waitUntil([&] { return app.find(QStringLiteral("orvaneModalConnectWallet")) == nullptr; },
                              QStringLiteral("the sheet closes")));
    ASSERT_TRUE(app.waitUntil([&] { return taskStatus(QStringLiteral("participant")) == QLatin1String("completed"); },
                              QStringLiteral("the participant step is done")));
    // The row tells the address the server now holds, shortened (a reload
    // makes the rows anew: each look finds them again).
    const auto participantDescription = [&] {
        QQuickItem *row = app.find(QStringLiteral("orvaneTaskRow_participant"));
        QQuickItem *text = row ? AppSession::findBelow(row, QStringLiteral("orvaneTaskDescription")) : nullptr;
        return text ? text->property("text").toString() : QString();
    };
    EXPECT_TRUE(app.waitUntil([&] { return participantDescription() == QLatin1String("0:ab12...ab12"); },
                              QStringLiteral("the participant row shows the address")))
        << participantDescription().toStdString();
    app.screenshot(QStringLiteral("quests-tasks-progress"));

    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneBack")));
    ASSERT_NE(app.waitShown(QStringLiteral("orvaneWelcomeSocial")), nullptr);
    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneWelcomeSocial")));
    ASSERT_NE(app.waitShown(QStringLiteral("orvaneSocialRoom_7")), nullptr) << app.failure("no quest room").message();
    EXPECT_TRUE(app.waitUntil([&] {
        QQuickItem *points = app.find(QStringLiteral("orvaneEpochPoints"));
        return points && points->property("text").toString() == QLatin1String("42");
    }, QStringLiteral("the epoch's points")));
    EXPECT_TRUE(app.shownText(QStringLiteral("Quest news"), app.find(QStringLiteral("orvaneSocialRoom_7"))));
    app.screenshot(QStringLiteral("quests-epochs"));

    // The quest room opens in the program.
    ASSERT_TRUE(tapSettled(QStringLiteral("orvaneSocialRoom_7")));
    ASSERT_TRUE(app.waitUntil([&] { return app.find(QStringLiteral("orvaneSocialScreen")) == nullptr; },
                              QStringLiteral("the epochs page leaves for the room")));
    EXPECT_TRUE(app.waitText(kWelcomeLink));
}

} // namespace quelt::test
