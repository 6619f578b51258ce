// The emoji button of a real composer: the popup it opens, emojis going in
// at the caret and out again with the popup's backspace key, and a GIF from
// the GIF tab reaching the outgoing queue as a photo named by its title.
#include "ComposerTestParts.h"
#include "EmojiPickerServices.h"
#include "FakeClock.h"
#include "FakeGifService.h"
#include "FakeOutgoingRooms.h"

#include <AnimationClock.h>
#include <AppThemeProvider.h>
#include <BaseFile.h>
#include <DiContainer.h>
#include <EmojisPickerModel.h>
#include <EmojisProvider.h>
#include <GifProvider.h>
#include <MessageInputController.h>
#include <MessageInputEnvironment.h>
#include <MessageInputWidgetWrapper.h>
#include <ProcessingMessage.h>
#include <QmlTestHelper.h>
#include <ResolverScope.h>
#include <ThemeController.h>
#include <ViewModelFactories.h>

#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quelt::chat {
namespace {

// Loads a composer page into a QML scene and drives it by clicking items found by object name.
// SetUp connects the composer's services to fakes: sending goes into a ChatSendingManager over
// fake rooms, and fetching a GIF returns fixed bytes and records the URL. The tests then read
// either the text field or the queue's unfinished items. Animations run on a fake clock that moves
// only when settle() advances it.
const QString kRoom = QStringLiteral("!room:hs.example");

const QString kComposerQml = quelt::chat::test::composerPageQml();

class EmojiComposerQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rooms->rooms = {kRoom};
        // Holds the sends back, so a queued message stays in processing() where pending() can find
        // it. TearDown lets them go.
        rooms->held = true;
        preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        // Points the GIF settings at the fake service before the preferences are handed to the
        // pickers.
        preferences->setValue(GifServiceSettings::baseUrlKey, service.baseUrl());
        preferences->setValue(GifServiceSettings::apiKeyKey, QStringLiteral("test-key"));
        emojis = std::make_shared<EmojisProvider>(preferences);

        MessageInputController::Options options;
        options.canAttach = true;
        controller = std::make_unique<MessageInputController>(options);
        MessageInputEnvironment::Parts parts;
        // Each call builds a new set of services over the same fixture members. The lambdas
        // capture this, and emojis is passed as a raw pointer that the fixture's shared_ptr keeps
        // valid.
        parts.services = [this](const std::optional<QString> &) {
            MessageInputServices services;
            services.send = [this](const QString &room, const QString &text, ChatSendingManager::SendOptions o) {
                queue.sendMessage(room, text, std::move(o));
            };
            // No draft is ever restored, so the field starts empty and the tests can compare its
            // whole text.
            services.loadDraft = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
            services.saveDraft = [](const QString &, const QString &) {};
            // Contains no co_await, so it finishes within the call, and the URL is already in
            // fetched when the composer gets the bytes.
            services.fetchGif = [this](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
                fetched << url;
                co_return QByteArray("GIF89a picture");
            };
            services.emojis = emojis.get();
            return services;
        };
        parts.members = [](const QString &) { return QList<MentionMember>(); };
        parts.memberName = [](const QString &, const QString &) { return QString(); };
        parts.ownUserId = QStringLiteral("@me:hs.example");
        environment = std::make_unique<MessageInputEnvironment>(parts);

        theme = std::make_unique<AppThemeProvider>(preferences.get());
        quelt::test::provideEmojiPickers(container, preferences, emojis);
        quelt::test::prepareEngine(qml.engine(), *theme, animations, container);
        ASSERT_NE(qml.load(kComposerQml,
                           {{"environment", QVariant::fromValue(environment.get())},
                            {"controller", QVariant::fromValue(controller.get())}},
                           QSize(600, 700)),
                  nullptr);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use field
        // without checking it for null.
        field = qml.find(QStringLiteral("messageInputTextField"));
        ASSERT_NE(field, nullptr);
    }
    // Sends still held would stay suspended for good and leak their frames:
    // let them end while the queue still exists.
    void TearDown() override
    {
        rooms->releaseAll();
        settle();
    }
    // Moves the animations on by 300 ms in 30 steps of 10 ms and handles events after each step,
    // without waiting in real time.
    void settle()
    {
        using namespace std::chrono_literals;
        for (int i = 0; i < 30; ++i) {
            animations.advance(10ms);
            QCoreApplication::processEvents();
        }
    }
    // Settles after the popup is found, so that its opening animation has advanced before a test
    // clicks inside it.
    void openPopup()
    {
        ASSERT_TRUE(qml.click(QStringLiteral("messageInputEmojiButton")));
        ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("emojisPopup")) != nullptr; }));
        settle();
    }
    QString text() const { return field->property("text").toString(); }
    // Lists what the queue still holds for kRoom: the file's name for a file, otherwise the text,
    // or an empty string if there is neither. A room without items gives an empty list.
    QStringList pending() const
    {
        QStringList out;
        for (const auto &item : queue.processing().value(kRoom)) {
            const auto &data = dataOf(item);
            out << (data.file ? baseOf(*data.file).name : data.text.value_or(QString()));
        }
        return out;
    }

    // Declared before the preferences because QSettings writes its file when destroyed; members go
    // in reverse order, so the directory still exists then.
    QTemporaryDir dir;
    FakeClock clock;
    FakeClock animations;
    quelt::test::FakeGifService service;
    std::shared_ptr<QSettings> preferences;
    std::shared_ptr<EmojisProvider> emojis;
    std::shared_ptr<quelt::test::FakeOutgoingRooms> rooms = std::make_shared<quelt::test::FakeOutgoingRooms>();
    std::shared_ptr<quelt::test::FakeMediaManager> media = std::make_shared<quelt::test::FakeMediaManager>();
    // Built from rooms, media and clock, so it must stay below them: members are initialised in
    // declaration order.
    ChatSendingManager queue{rooms, media, clock};
    std::unique_ptr<MessageInputController> controller;
    std::unique_ptr<MessageInputEnvironment> environment;
    std::unique_ptr<AppThemeProvider> theme;
    DiContainer container;
    // Declared after the controller, environment, theme and container so that the scene is
    // destroyed before the objects its page uses.
    quelt::test::QmlTestHelper qml;
    QQuickItem *field = nullptr;
    QList<QUrl> fetched;
};

TEST_F(EmojiComposerQmlTest, PickedEmojisGoInAtTheCaretAndBackspaceTakesOneOut)
{
    // Gives the field focus, so the typed text lands there and leaves the caret behind "hi ", at
    // position 3.
    ASSERT_TRUE(qml.click(field));
    qml.typeText(QStringLiteral("hi "));
    openPopup();
    // The item's name ends in the code point in hex: 1f600 is the emoji whose UTF-8 bytes F0 9F 98
    // 80 are expected below.
    ASSERT_TRUE(qml.click(QStringLiteral("EmojiItem_Smileys & Emotion_1f600")));
    ASSERT_TRUE(qml.waitFor([this] { return text() == QStringLiteral("hi ") + QString::fromUtf8("\xF0\x9F\x98\x80"); }));
    // The backspace key removes the whole emoji (two UTF-16 units), not half
    // of it.
    ASSERT_TRUE(qml.click(QStringLiteral("emojiBackspace")));
    ASSERT_TRUE(qml.waitFor([this] { return text() == QStringLiteral("hi "); }));
}

TEST_F(EmojiComposerQmlTest, AGifSentFromThePreviewIsQueuedAsAPhotoNamedByItsTitle)
{
    openPopup();
    ASSERT_TRUE(qml.click(QStringLiteral("tab_1")));
    // The tiles depend on the service's answer, so the test waits for the tile instead of clicking
    // straight away.
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifTile_2")) != nullptr; }));
    ASSERT_TRUE(qml.click(QStringLiteral("gifTile_2")));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifPreviewSend")) != nullptr; }));
    ASSERT_TRUE(qml.click(QStringLiteral("gifPreviewSend")));
    ASSERT_TRUE(qml.waitFor([this] { return !pending().isEmpty(); }));
    // Exactly one URL: the file is fetched once, for the tile that was clicked.
    EXPECT_EQ(fetched, QList<QUrl>{QUrl(QStringLiteral("https://media.example/gif/featured-2.gif"))});
    EXPECT_EQ(pending(), QStringList{QStringLiteral("featured 2")});
    const auto items = queue.processing().value(kRoom);
    // Fatal checks, because first() needs a non-empty list and the dereference below needs a file.
    ASSERT_EQ(items.size(), 1);
    ASSERT_TRUE(dataOf(items.first()).file.has_value());
    // The name alone would look the same for another kind of file, so the variant's type is
    // checked as well.
    EXPECT_TRUE(std::holds_alternative<Photo>(*dataOf(items.first()).file));
}

} // namespace
} // namespace quelt::chat
