#include "FakeOutgoingRooms.h"

#include <AppThemeProvider.h>
#include <ChatSendingManager.h>
#include <DiContainer.h>
#include <FakeClock.h>
#include <MessageInputCustomHmlViewModel.h>
#include <QmlTestHelper.h>
#include <QtGTestPrinters.h>
#include <ResolverScope.h>
#include <ThemeController.h>
#include <ViewModelFactories.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quelt::chat {
namespace {

struct Sent {
    QString roomId, body, html;
    bool operator==(const Sent &) const = default;
};

// The screen as the signed-in navigator opens it, with the outgoing queue
// replaced by a recorder.
class CustomHtmlScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(settings.get());
        auto factories = std::make_shared<ViewModelFactories>();
        addFactory(*factories);
        container.registerSingleton<ViewModelFactories>(factories);
        ThemeController::useProvider(qml.engine(), theme.get());
        ResolverScope::provide(qml.engine().rootContext(), container);
        ASSERT_NE(qml.load(QStringLiteral("qrc:/qt/qml/Quelt/Features/Chat/Formatting/MessageInputCustomHmlScreen.qml"),
                           {}, QSize(400, 700)),
                  nullptr);
    }

    virtual void addFactory(ViewModelFactories &factories)
    {
        factories.add(MessageInputCustomHmlViewModel::factoryName, [this](Resolver &) -> std::unique_ptr<QObject> {
            return std::make_unique<MessageInputCustomHmlViewModel>(
                [this](const QString &roomId, const QString &body, const QString &html) {
                    sent.push_back(Sent{roomId, body, html});
                });
        });
    }

    void typeInto(const char *field, const QString &text)
    {
        QQuickItem *box = qml.find(QString::fromLatin1(field));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(qml.click(box->property("input").value<QQuickItem *>()));
        qml.typeText(text);
    }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<AppThemeProvider> theme;
    DiContainer container;
    test::QmlTestHelper qml;
    std::vector<Sent> sent;
};

TEST_F(CustomHtmlScreenTest, SubmitSendsThePlainBodyAndTheHtmlAsTyped)
{
    typeInto("customHtmlRoomId", QStringLiteral("!room:example.org"));
    typeInto("customHtmlBody", QStringLiteral("<p>Hi <b>you</b> &amp; "));
    qml.pressKey(Qt::Key_Return);       // a line feed in the body, focus stays
    qml.typeText(QStringLiteral("<i>all</i></p>"));
    qml.saveScreenshot(QStringLiteral("custom-html-screen"));
    ASSERT_TRUE(qml.click(QStringLiteral("customHtmlSubmit")));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Sent{QStringLiteral("!room:example.org"), QStringLiteral("Hi you & \nall"),
                             QStringLiteral("<p>Hi <b>you</b> &amp; \n<i>all</i></p>")}));
}

TEST_F(CustomHtmlScreenTest, EmptyFieldsAreHandedOnUnchanged)
{
    ASSERT_TRUE(qml.click(QStringLiteral("customHtmlSubmit")));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Sent{QString(), QString(), QString()}));
}

// The start-up's factory hands the message to the outgoing queue of the
// services, with the HTML as typed; without a queue nothing happens.
TEST(CustomHtmlViewModelFactoryTest, SendsThroughTheOutgoingQueue)
{
    auto rooms = std::make_shared<test::FakeOutgoingRooms>();
    rooms->rooms.insert(QStringLiteral("!r:x"));
    rooms->held = true;
    FakeClock clock;
    auto sending = std::make_shared<ChatSendingManager>(rooms, std::make_shared<test::FakeMediaManager>(), clock);
    ViewModelFactories factories;
    MessageInputCustomHmlViewModel::registerFactory(factories);

    DiContainer withQueue;
    withQueue.registerSingleton<ChatSendingManager>(sending);
    auto made = factories.create(MessageInputCustomHmlViewModel::factoryName, withQueue);
    auto *viewModel = qobject_cast<MessageInputCustomHmlViewModel *>(made.get());
    ASSERT_NE(viewModel, nullptr);
    viewModel->submit(QStringLiteral("!r:x"), QStringLiteral("<mx-reply>q</mx-reply><b>bold</b> text"));
    ASSERT_EQ(sending->processing().value(QStringLiteral("!r:x")).size(), 1);
    const ProcessingMessageData data = dataOf(sending->processing().value(QStringLiteral("!r:x")).first());
    EXPECT_EQ(data.text, QStringLiteral("bold text"));
    EXPECT_EQ(data.textHtml, QStringLiteral("<mx-reply>q</mx-reply><b>bold</b> text"));
    rooms->releaseAll();

    DiContainer withoutQueue;
    auto alone = factories.create(MessageInputCustomHmlViewModel::factoryName, withoutQueue);
    auto *lonely = qobject_cast<MessageInputCustomHmlViewModel *>(alone.get());
    ASSERT_NE(lonely, nullptr);
    lonely->submit(QStringLiteral("!r:x"), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(sending->processing().value(QStringLiteral("!r:x")).size(), 1);
}

// The screen as the start-up builds it, over the outgoing queue, on a disk
// whose outbox has no room left.
class CustomHtmlScreenOnAFullDisk : public CustomHtmlScreenTest {
protected:
    void addFactory(ViewModelFactories &factories) override
    {
        rooms->rooms.insert(QStringLiteral("!r:x"));
        rooms->held = true;
        rooms->roomForRows = 0;
        container.registerSingleton<ChatSendingManager>(queue);
        MessageInputCustomHmlViewModel::registerFactory(factories);
    }
    void TearDown() override { rooms->releaseAll(); }

    FakeClock clock;
    std::shared_ptr<test::FakeOutgoingRooms> rooms = std::make_shared<test::FakeOutgoingRooms>();
    std::shared_ptr<ChatSendingManager> queue =
        std::make_shared<ChatSendingManager>(rooms, std::make_shared<test::FakeMediaManager>(), clock);
};

// A formatted message the disk has no room to keep until it is sent is not
// sent or shown as pending: the screen says why and keeps what was typed;
// once there is room the same submit sends it.
TEST_F(CustomHtmlScreenOnAFullDisk, AMessageTheDiskHasNoRoomForStaysOnTheScreenWithTheReason)
{
    typeInto("customHtmlRoomId", QStringLiteral("!r:x"));
    typeInto("customHtmlBody", QStringLiteral("<b>kept</b> here"));
    ASSERT_TRUE(qml.click(QStringLiteral("customHtmlSubmit")));
    QQuickItem *reason = qml.find(QStringLiteral("customHtmlNotKept"));
    ASSERT_NE(reason, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reason->isVisible(); }, 10000)) << "the screen does not say why";
    EXPECT_EQ(reason->property("text").toString(),
              QStringLiteral("There is not enough disk space to keep this message until it is sent. It stays here: "
                             "free some space, then send it again."));
    qml.saveScreenshot(QStringLiteral("custom-html-screen-full-disk"));
    EXPECT_TRUE(queue->processing().value(QStringLiteral("!r:x")).isEmpty());
    EXPECT_TRUE(rooms->outbox->records.isEmpty());
    EXPECT_EQ(qml.find(QStringLiteral("customHtmlBody"))->property("text").toString(), QStringLiteral("<b>kept</b> here"));

    rooms->roomForRows = -1;
    ASSERT_TRUE(qml.click(QStringLiteral("customHtmlSubmit")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reason->isVisible(); }, 10000));
    ASSERT_EQ(queue->processing().value(QStringLiteral("!r:x")).size(), 1);
    const ProcessingMessageData data = dataOf(queue->processing().value(QStringLiteral("!r:x")).first());
    EXPECT_EQ(data.text, QStringLiteral("kept here"));
    EXPECT_EQ(data.textHtml, QStringLiteral("<b>kept</b> here"));
    EXPECT_EQ(rooms->outbox->records.size(), 1);
}

} // namespace
} // namespace quelt::chat
