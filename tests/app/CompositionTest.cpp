// The program as the entry point puts it together: the window over the real
// start-up, signed in on the test homeserver, with the signed-in scope's own
// services and the scopes' route builders. Every named route opens its
// screen unless it is listed as not built yet, and the screens' view models
// hold every collaborator they need.

#include "AccountsFixture.h"
#include "AppNavigator.h"
#include "AppStartup.h"
#include "AppThemeProvider.h"
#include "Await.h"
#include "ChatMessageActions.h"
#include "ChatMessagesListBinding.h"
#include "ConversationModel.h"
#include "LocalServerPresets.h"
#include "Navigator.h"
#include "QuickMediaPicker.h"
#include "QmlTestHelper.h"
#include "Route.h"
#include "RouteTables.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"
#include "ThemeController.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

const QString mainQml = QStringLiteral("qrc:/qt/qml/Quelt/App/Main.qml");

bool shown(QQuickItem *item) { return item && item->isVisible() && item->width() > 0; }

QStringList unbuiltNames()
{
    QStringList names;
    for (const auto &[name, reason] : RouteTables::unbuiltRoutes()) {
        EXPECT_FALSE(reason.isEmpty()) << name.toStdString();
        names << name;
    }
    return names;
}

class CompositionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        user = AccountsEnvironment::newUser(QStringLiteral("composed"));
        env.seedSession(QStringLiteral("default_client"), user);
        matrix = env.makeMatrix();
        InitializationRepository::Options options;
        options.preferences = std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat);
        test::keepServerPresetsLocal(*options.preferences);
        options.secureStorage = env.storage;
        options.transport = env.transport;
        options.mediaCacheDirectory = dir.filePath("media");
        startup = std::make_unique<AppStartup>(container, *matrix, std::move(options));
        startup->setEngine(&helper.engine());
        themeSettings = std::make_unique<QSettings>(dir.filePath("theme.ini"), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(themeSettings.get());
        ThemeController::useProvider(helper.engine(), theme.get());
        ASSERT_NE(helper.load(mainQml, {{QStringLiteral("startup"), QVariant::fromValue(startup.get())}},
                              QSize(1000, 700)),
                  nullptr);
        ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("homeScreen")); },
                                           std::chrono::seconds(30)));
        signedIn = helper.findAs<nav::Navigator>(QStringLiteral("signedInNavigator"));
        ASSERT_NE(signedIn, nullptr);
        facade = AppNavigation::of(helper.find(QStringLiteral("homeScreen")));
        ASSERT_NE(facade, nullptr);
    }

    // A group room of the user with one message, and the message's id.
    std::pair<QString, QString> groupWithMessage()
    {
        matrix::CreateRoomRequest request;
        request.name = QStringLiteral("Composed group");
        const QString roomId = await(matrix->client()->createRoom(request));
        const QString eventId = await(matrix->client()->sendRoomEvent(
            roomId, QStringLiteral("m.room.message"),
            QJsonObject{{"msgtype", "m.text"}, {"body", "the thread's root"}}));
        await(matrix->client()->oneShotSync());
        return {roomId, eventId};
    }

    // Pushes a route through the scope's facade and answers the page it
    // shows once it stands.
    QQuickItem *open(const QString &name, const QVariant &args)
    {
        nav::Route *route = facade->pushNamed(name, args);
        if (!route) {
            ADD_FAILURE() << "no route for " << name.toStdString();
            return nullptr;
        }
        QPointer<nav::Route> held(route);
        if (!QmlTestHelper::waitFor([held] { return held && held->pageItem() != nullptr; })) {
            ADD_FAILURE() << "the page of " << name.toStdString() << " was not made";
            return nullptr;
        }
        return route->pageItem();
    }

    void backHome()
    {
        facade->goHome();
        EXPECT_TRUE(QmlTestHelper::waitFor([this] { return signedIn->depth() == 1; }));
    }

    tesths::TestUser user;
    QTemporaryDir dir;
    AccountsEnvironment env;
    std::unique_ptr<Matrix> matrix;
    DiContainer container;
    std::unique_ptr<AppStartup> startup;
    std::unique_ptr<QSettings> themeSettings;
    std::unique_ptr<AppThemeProvider> theme;
    QmlTestHelper helper;
    nav::Navigator *signedIn = nullptr;
    AppNavigator *facade = nullptr;
};

// Each route of the route tables opens its own screen; only the routes
// listed as not built yet show the placeholder, and each of those does.
TEST_F(CompositionTest, EveryRouteOpensItsScreenExceptTheOnesListedAsNotBuilt)
{
    const auto [roomId, eventId] = groupWithMessage();
    const QString self = user.userId;
    // What each route needs to show its screen rather than an empty one.
    const QHash<QString, QVariant> arguments{
        {"room_user_screen", QVariantMap{{"userId", self}}},
        {"room_group_screen", QVariantMap{{"roomId", roomId}}},
        {"forward_screen", QVariantMap{{"roomId", roomId}, {"eventId", eventId}}},
        {"picture_edit_screen", QVariantMap{{"title", "Picture"}}},
        {"group_chat_screen", QVariantMap{{"roomId", roomId}}},
        {"saved_messages_chat_screen", QVariantMap{{"roomId", roomId}}},
        {"user_chat_screen", QVariantMap{{"roomId", roomId}, {"userId", self}}},
        {"digital_person_chat_screen", QVariantMap{{"roomId", roomId}, {"userId", self}}},
        {"group_chat_event_thread", QVariantMap{{"roomId", roomId}, {"threadEvent", eventId}}},
        {"user_chat_event_thread", QVariantMap{{"roomId", roomId}, {"threadEvent", eventId}, {"userId", self}}},
    };
    const QStringList unbuilt = unbuiltNames();
    QStringList names = RouteTables::signedInRoutes();
    for (const QString &name : RouteTables::chatsNavigatorRoutes())
        if (!names.contains(name))
            names << name;
    // The first routes are the scopes' own start.
    names.removeAll(QStringLiteral("home_screen"));
    names.removeAll(QStringLiteral("empty_chats_screen"));
    for (const QString &name : unbuilt)
        EXPECT_TRUE(names.contains(name)) << name.toStdString() << " is listed as not built but is no route";

    QStringList placeholders;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem *page = open(name, arguments.value(name));
        if (page && page->objectName().startsWith(QLatin1String("routePlaceholder_")))
            placeholders << name;
        backHome();
    }
    EXPECT_EQ(placeholders, unbuilt) << "opened the placeholder: " << placeholders.join(", ").toStdString();

    // The signed-out routes all have their screens.
    for (const QString &name : RouteTables::signedOutRoutes())
        EXPECT_FALSE(unbuilt.contains(name)) << name.toStdString();
}

// The conversations' view models are given every collaborator they need:
// the window's save dialog for "Save as...", the safe file opener for one's
// own just-sent files, and the rest of the scope's chat services.
TEST_F(CompositionTest, EveryConversationHasTheServicesItNeeds)
{
    const auto [roomId, eventId] = groupWithMessage();
    const struct {
        const char *route;
        QVariantMap args;
    } screens[] = {
        {"group_chat_screen", {{"roomId", roomId}}},
        {"saved_messages_chat_screen", {{"roomId", roomId}}},
        {"user_chat_screen", {{"roomId", roomId}, {"userId", user.userId}}},
        {"group_chat_event_thread", {{"roomId", roomId}, {"threadEvent", eventId}}},
    };
    for (const auto &screen : screens) {
        SCOPED_TRACE(screen.route);
        QQuickItem *page = open(QString::fromLatin1(screen.route), screen.args);
        ASSERT_NE(page, nullptr);
        chat::ConversationModel *model = nullptr;
        ASSERT_TRUE(QmlTestHelper::waitFor([&] {
            for (auto *found : page->findChildren<chat::ConversationModel *>())
                if (!found->roomId().isEmpty())
                    model = found;
            return model != nullptr;
        })) << "no conversation was opened";
        const QStringList missing = model->missingServices();
        EXPECT_TRUE(missing.isEmpty()) << "missing: " << missing.join(", ").toStdString();
        helper.saveScreenshot(QStringLiteral("composition-") + QString::fromLatin1(screen.route));
        backHome();
    }
}

// "Save as..." in a conversation's message menu asks the window's save
// dialog where to put the file and writes it there.
TEST_F(CompositionTest, SaveAsWritesTheAttachmentWhereTheUserChose)
{
    const auto [roomId, ignored] = groupWithMessage();
    matrix::OutgoingFile file;
    file.data = QByteArrayLiteral("the notes, byte for byte");
    file.fileName = QStringLiteral("notes.txt");
    file.mimeType = QStringLiteral("text/plain");
    const QString eventId = await(matrix->client()->sendFile(roomId, file)).eventId;
    ASSERT_FALSE(eventId.isEmpty());

    QQuickItem *page = open(QStringLiteral("group_chat_screen"), QVariantMap{{"roomId", roomId}});
    ASSERT_NE(page, nullptr);
    chat::ConversationModel *model = nullptr;
    QString itemId;
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        for (auto *found : page->findChildren<chat::ConversationModel *>())
            if (found->binding())
                model = found;
        if (!model)
            return false;
        ChatMessagesListModel *rows = model->binding()->listModel();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row);
            if (rows->data(index, ChatMessagesListModel::EventIdRole).toString() == eventId)
                itemId = rows->data(index, ChatMessagesListModel::ItemIdRole).toString();
        }
        return !itemId.isEmpty();
    }, std::chrono::seconds(20))) << "the file message did not show";

    auto *picker = qobject_cast<QuickMediaPicker *>(startup->mediaPickerObject());
    ASSERT_NE(picker, nullptr);
    QSignalSpy asked(picker, &QuickMediaPicker::saveRequested);
    QSignalSpy saved(model->actions(), &ChatMessageActions::saved);
    model->actions()->run(itemId, QStringLiteral("SaveAs"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return asked.count() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(asked[0][0].toString(), QStringLiteral("Please select an output directory"));
    EXPECT_EQ(asked[0][1].toString(), QStringLiteral("notes.txt"));
    helper.saveScreenshot(QStringLiteral("composition-save-as-dialog"));
    const QString target = dir.filePath(QStringLiteral("chosen-notes.txt"));
    picker->answerSave(QUrl::fromLocalFile(target));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return saved.count() == 1; }, std::chrono::seconds(20)));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), file.data);
}

} // namespace
