// The composer view driven as a user: typing, keys, mentions, bars and the
// send button, over the real outgoing queue with held rooms.
#include "ComposerFixture.h"
#include "MessageInputTextEditingController.h"

#include <AppThemeProvider.h>
#include <MessageInputWidgetWrapper.h>
#include <QmlTestHelper.h>
#include <ThemeController.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::chat {
namespace {

using test::kRoom;
using test::textEvent;

// The two fragments add a counter to the page's root object and an arrowUpHandler that raises it.
// The handler returns true, and tests read the count through root->property("arrowUps"), so a key
// press that stayed inside the field leaves it unchanged.
const QString kComposerQml = test::composerPageQml("    property int arrowUps: 0",
                                                    "        arrowUpHandler: () => { root.arrowUps += 1; return true }");

// Fixture that loads the composer page over a real ChatSendingManager with fake rooms and media.
// The service lambdas capture the fixture and write into its records, so a test acts through
// helper and then reads text(), pending(), handedOver, afterSend or drafts. The page is rebuilt by
// open() while the queue, environment and records live on.
class ComposerQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The room is held so that a sent message stays in the queue, where pending() can read it.
        rooms->rooms = {kRoom};
        rooms->held = true;
        MessageInputController::Options options;
        options.canAttach = true;
        options.canMentionUsers = true;
        options.afterSend = [this](const QString &html) { afterSend << html; };
        controller = std::make_unique<MessageInputController>(options);
        MessageInputEnvironment::Parts parts;
        parts.services = [this](const std::optional<QString> &) {
            MessageInputServices services;
            services.send = test::sendingInto(queue, handedOver);
            // A room without a stored draft yields nullopt, which is distinct from a stored empty
            // draft. The room is taken by value because a coroutine must own its parameters for as
            // long as its frame lives.
            services.loadDraft = [this](QString room) -> QCoro::Task<std::optional<QString>> {
                co_return drafts.contains(room) ? std::optional<QString>(drafts.value(room)) : std::nullopt;
            };
            services.saveDraft = test::savingDraftsIn(drafts);
            // The homeserver's upload limit.
            services.uploadLimit = []() -> QCoro::Task<std::optional<qint64>> { co_return 10'485'760; };
            services.keepFiles = [this](QList<AttachmentFile> files) -> QCoro::Task<ChatSendingManager::KeptFiles> {
                // keepFailure is read when the files are kept, not when the service is built, so a
                // test can switch the failure on and off between two sends. On failure the file
                // list comes back empty together with the reason.
                ChatSendingManager::KeptFiles kept{std::move(files), keepFailure};
                if (keepFailure != OutboxFiles::Failure::none)
                    kept.files.clear();
                co_return kept;
            };
            return services;
        };
        // Returns the list as it stands at the time of the call, for whatever room is asked, so
        // members a test appends later are seen too.
        parts.members = [this](const QString &) { return members; };
        // Only Bob has a name here. Every other user id gives a null string, which the reply bar
        // test uses for a sender unknown to the room.
        parts.memberName = [](const QString &, const QString &userId) {
            return userId == QStringLiteral("@bob:hs.example") ? QStringLiteral("Bob") : QString();
        };
        parts.ownUserId = QStringLiteral("@me:hs.example");
        parts.permalinkPrefix = QStringLiteral("https://app.example/#/");
        environment = std::make_unique<MessageInputEnvironment>(parts);

        // The preferences live in the temporary directory, so a run neither reads nor changes the
        // settings of the person running it.
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(settings.get());
        theme->setThemeMode(ThemeMode::Light);
        open();
    }

    // The composer stores its draft as it goes: before the fixture's
    // records do.
    void TearDown() override { helper.reset(); }

    // Builds a fresh page over the current controller and environment. SetUp uses it for the first
    // page, and tests call it again to reopen the composer or to show a replaced controller. It
    // returns void because the ASSERT macros need that.
    void open()
    {
        // The old page has to go before the new one is made: closing it stores the draft that the
        // new page then loads. Assigning over helper alone would construct the new one first.
        helper.reset();
        helper = std::make_unique<quelt::test::QmlTestHelper>();
        // The theme is attached to the engine before the page loads, so its bindings find the
        // provider on their first evaluation.
        ThemeController::useProvider(helper->engine(), theme.get());
        root = helper->load(kComposerQml,
                            {{"environment", QVariant::fromValue(environment.get())},
                             {"controller", QVariant::fromValue(controller.get())}},
                            QSize(600, 400));
        ASSERT_NE(root, nullptr);
        field = helper->find(QStringLiteral("messageInputTextField"));
        ASSERT_NE(field, nullptr);
        // The click gives the field keyboard focus, so that the keys a test sends next arrive
        // there.
        ASSERT_TRUE(helper->click(field));
    }

    QString text() const { return field->property("text").toString(); }
    int caret() const { return field->property("cursorPosition").toInt(); }
    // False both for an item that does not exist and for one that is hidden, also when only a
    // parent of it is hidden. A test that must tell these apart calls helper->find itself.
    bool shown(const char *name) const
    {
        QQuickItem *item = helper->find(QString::fromLatin1(name));
        return item && item->isVisible();
    }
    QStringList pending() const { return test::pendingNames(queue, kRoom); }

    // Declared first and so destroyed last, after the settings object that writes its file in this
    // directory.
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<quelt::test::FakeOutgoingRooms> rooms = std::make_shared<quelt::test::FakeOutgoingRooms>();
    std::shared_ptr<quelt::test::FakeMediaManager> media = std::make_shared<quelt::test::FakeMediaManager>();
    // Built from rooms, media and clock, so those three must stay declared above it: members are
    // initialised in declaration order.
    ChatSendingManager queue{rooms, media, clock};
    std::unique_ptr<MessageInputController> controller;
    std::unique_ptr<MessageInputEnvironment> environment;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<AppThemeProvider> theme;
    std::unique_ptr<quelt::test::QmlTestHelper> helper;
    // Both pointers belong to the loaded page. They dangle once helper is reset and are set again
    // by open(), so a test must not keep its own copy across a reopen.
    QQuickItem *root = nullptr;
    QQuickItem *field = nullptr;
    // What the send service was given, including the HTML body. pending() shows the queue's side
    // of the same send, so an empty list here means the composer never tried to send.
    QList<ChatSendingManager::SendOptions> handedOver;
    OutboxFiles::Failure keepFailure = OutboxFiles::Failure::none;
    QStringList afterSend;
    QHash<QString, QString> drafts;
    // Alan's name carries markup on purpose, to show that it stays out of the message. The last
    // entry has the same id as parts.ownUserId.
    QList<MentionMember> members{{QStringLiteral("@alice:hs.example"), QStringLiteral("Alice"), {}},
                                 {QStringLiteral("@alan:hs.example"), QStringLiteral("Alan <b>"), {}},
                                 {QStringLiteral("@me:hs.example"), QStringLiteral("Me"), {}}};
};

TEST_F(ComposerQmlTest, TypingShiftEnterAndEnterSend)
{
    helper->typeText(QStringLiteral("helloworld"));
    // Typing leaves the caret at 10. This press and the four in the loop bring it to 5, between
    // the two words, and the line break inserted there moves it to 6.
    helper->pressKey(Qt::Key_Left, Qt::NoModifier);
    for (int i = 0; i < 4; ++i)
        helper->pressKey(Qt::Key_Left, Qt::NoModifier);
    helper->pressKey(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(text(), QStringLiteral("hello\nworld"));
    EXPECT_EQ(caret(), 6);
    // Arrow Up with text moves the caret, the host is not asked.
    helper->pressKey(Qt::Key_Up);
    EXPECT_EQ(root->property("arrowUps").toInt(), 0);
    // Position 6 is column 0 of the second line, so one line up is column 0 of the first, which is
    // position 0.
    EXPECT_EQ(caret(), 0);
    helper->saveScreenshot(QStringLiteral("composer-two-lines"));
    helper->pressKey(Qt::Key_Return);
    // The caret still stands at 0 here, so this also shows that a plain Enter sends the whole text
    // and does not break the line at the caret.
    EXPECT_EQ(pending(), QStringList{"hello\nworld"});
    EXPECT_EQ(text(), QString());
    EXPECT_EQ(afterSend, QStringList{"hello\nworld"});
    // Now idle: Arrow Up goes to the host.
    helper->pressKey(Qt::Key_Up);
    EXPECT_EQ(root->property("arrowUps").toInt(), 1);
}

TEST_F(ComposerQmlTest, AttachButtonOnlyWhileTheTextIsEmptyAndNotEditing)
{
    // Looks the button up on each call and reads its "active" property, not its visibility, so the
    // same lambda serves before and after every change of state.
    auto attachActive = [&] { return helper->find(QStringLiteral("messageInputAttachButton"))->property("active").toBool(); };
    auto sendActive = [&] { return helper->find(QStringLiteral("messageInputSendButton"))->property("active").toBool(); };
    EXPECT_TRUE(attachActive());
    EXPECT_FALSE(sendActive());
    helper->typeText(QStringLiteral("a"));
    EXPECT_FALSE(attachActive());
    EXPECT_TRUE(sendActive());
    helper->pressKey(Qt::Key_Backspace);
    EXPECT_TRUE(attachActive());
    EXPECT_FALSE(sendActive());
    // The edited event has an empty body, so the field stays empty. Only the edit itself can be
    // what turns the attach button off.
    controller->setEditEvent(textEvent(QStringLiteral("$e"), QJsonObject{{"body", ""}}));
    EXPECT_FALSE(attachActive());
    // The send button reacts even in an empty composer: nothing is queued,
    // the screen still hears of it and the edit is over.
    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("messageInputSendButton"))));
    EXPECT_TRUE(pending().isEmpty());
    // The callback ran once although nothing was queued, so a host must expect it with no message
    // behind it.
    EXPECT_EQ(afterSend.size(), 1);
    EXPECT_FALSE(controller->editEvent().has_value());
    EXPECT_TRUE(attachActive());
}

TEST_F(ComposerQmlTest, AttachMenuOffersSendingTokensWhenTheScreenCan)
{
    int sendMoney = 0;
    // These options replace those of SetUp: money can be sent, but mentions are not enabled and no
    // afterSend is recorded. The page has to be reopened to show the new controller.
    MessageInputController::Options options;
    options.canAttach = true;
    options.canSendMoney = true;
    options.onSendMoney = [&sendMoney] { ++sendMoney; };
    controller = std::make_unique<MessageInputController>(options);
    open();
    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("messageInputAttachButton"))));
    ASSERT_TRUE(shown("messageInputMenu"));
    EXPECT_TRUE(shown("attachEntry_documents"));
    helper->saveScreenshot(QStringLiteral("composer-attach-menu"));
    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("attachEntry_sendTokens"))));
    EXPECT_EQ(sendMoney, 1);
    EXPECT_FALSE(shown("messageInputMenu"));
    // With text typed the button is off and a tap opens nothing.
    helper->click(field);
    helper->typeText(QStringLiteral("x"));
    // The result of the click is left unchecked, because what counts is that no menu appears.
    helper->click(helper->find(QStringLiteral("messageInputAttachButton")));
    EXPECT_FALSE(shown("messageInputMenu"));
}

TEST_F(ComposerQmlTest, MentionListAsTheUserSeesIt)
{
    helper->typeText(QStringLiteral("hi @a"));
    ASSERT_TRUE(shown("messageInputMention"));
    EXPECT_NE(helper->find(QStringLiteral("mentionRow_@alice:hs.example")), nullptr);
    EXPECT_NE(helper->find(QStringLiteral("mentionRow_@alan:hs.example")), nullptr);
    EXPECT_EQ(helper->find(QStringLiteral("mentionRow_@me:hs.example")), nullptr);
    helper->saveScreenshot(QStringLiteral("composer-mention-list"));
    // Down to Alan, Up wraps back past Alice to Alan again... then Enter.
    helper->pressKey(Qt::Key_Down);
    // The highlight starts on row 0 and there are two rows: Down goes to 1, the second Down wraps
    // to 0, and Up wraps back to 1, which is Alan.
    helper->pressKey(Qt::Key_Down);
    helper->pressKey(Qt::Key_Up);
    helper->pressKey(Qt::Key_Return);
    // While the list is open, Enter picks the highlighted row instead of sending, which the empty
    // handedOver below confirms. The inserted text is 3 characters of "hi ", 16 of the user id and
    // a trailing space, hence the caret at 20.
    EXPECT_EQ(text(), QStringLiteral("hi @alan:hs.example "));
    EXPECT_EQ(caret(), 20);
    EXPECT_FALSE(shown("messageInputMention"));
    EXPECT_TRUE(handedOver.isEmpty());
    helper->typeText(QStringLiteral("ok"));
    helper->pressKey(Qt::Key_Return);
    ASSERT_EQ(handedOver.size(), 1);
    // On sending, the user id becomes a link made of the permalink prefix and the id. Its label is
    // the part before the colon, not the display name, and the space after the mention falls
    // inside the link.
    EXPECT_EQ(handedOver[0].textHtml,
              QStringLiteral("hi <a href=\"https://app.example/#/@alan:hs.example\">@alan </a>ok"));
}

// Names are shown as plain text, and the highlighted row stays in view as
// the arrows move it through a long list.
TEST_F(ComposerQmlTest, MentionRowsShowNamesAsTextAndKeepTheHighlightInView)
{
    for (int i = 0; i < 6; ++i)
        members << MentionMember{QStringLiteral("@mo%1:hs.example").arg(i), QStringLiteral("Mo <i>%1</i>").arg(i), {}};
    open();
    helper->typeText(QStringLiteral("@mo"));
    ASSERT_TRUE(shown("messageInputMention"));
    auto *list = helper->find(QStringLiteral("messageInputMention"));
    // Six rows of 53 make 318, more than twice the allowed height of 140, so the list has to
    // scroll to show them all.
    EXPECT_LE(list->height(), 140);
    EXPECT_EQ(list->property("contentY").toReal(), 0);
    for (int i = 0; i < 4; ++i)
        helper->pressKey(Qt::Key_Down);
    // Four presses from row 0 highlight row 4, which spans 212 to 265. It is fully visible when
    // the offset is at most 212 and at least 265 - 140 = 125.
    const qreal top = 4 * 53;
    const qreal offset = list->property("contentY").toReal();
    EXPECT_LE(offset, top);
    EXPECT_GE(offset + 140, top + 53);
    helper->saveScreenshot(QStringLiteral("composer-mention-scrolled"));
    // Up past the first wraps to the last, which comes into view.
    for (int i = 0; i < 5; ++i)
        helper->pressKey(Qt::Key_Up);
    // Five presses up from row 4 pass row 0 and end on row 5. Its lower edge is at 318, so the
    // offset must be at least 178.
    EXPECT_GE(list->property("contentY").toReal() + 140, 6 * 53);
    // Tab accepts the highlighted row just as Enter does, and the inserted id proves that the wrap
    // ended on the last member.
    helper->pressKey(Qt::Key_Tab);
    EXPECT_EQ(text(), QStringLiteral("@mo5:hs.example "));
    QQuickItem *row = nullptr;
    helper->typeText(QStringLiteral("@mo1"));
    row = helper->find(QStringLiteral("mentionRow_@mo1:hs.example"));
    ASSERT_NE(row, nullptr);
    // One of the row's direct children must hold the name and id exactly as given, tags included.
    // An escaped or stripped name would not compare equal.
    bool plain = false;
    for (QQuickItem *child : row->childItems())
        plain = plain || child->property("text").toString() == QStringLiteral("Mo <i>1</i> @mo1:hs.example");
    EXPECT_TRUE(plain);
}

TEST_F(ComposerQmlTest, BarsAndEscape)
{
    // Reads a line of one particular bar. The reply, edit and forward bars use the same object
    // names for their lines, so the search starts at the bar and not at the page.
    auto barText = [&](const char *bar, const char *line) {
        QQuickItem *item = helper->find(QString::fromLatin1(bar));
        // Searches depth first and returns the text of the first child with the wanted name. It is
        // a std::function because a lambda declared with auto cannot call itself by name. A null
        // string means nothing was found in that branch and lets the search go on.
        std::function<QString(QQuickItem *)> find = [&](QQuickItem *from) -> QString {
            for (QQuickItem *child : from->childItems()) {
                if (child->objectName() == QString::fromLatin1(line))
                    return child->property("text").toString();
                const QString inner = find(child);
                if (!inner.isNull())
                    return inner;
            }
            return QString();
        };
        return item ? find(item) : QString();
    };
    controller->setReplayEvent(textEvent(QStringLiteral("$r")));
    ASSERT_TRUE(shown("messageInputReply"));
    // The title is the sender's name as parts.memberName gives it, not the user id.
    EXPECT_EQ(barText("messageInputReply", "barTitle"), QStringLiteral("Bob"));
    EXPECT_EQ(barText("messageInputReply", "barBody"), QStringLiteral("body of $r"));
    helper->saveScreenshot(QStringLiteral("composer-reply-bar"));
    // A sender the room does not know: an empty author line.
    matrix::MatrixEvent stranger = textEvent(QStringLiteral("$s"));
    stranger.sender = QStringLiteral("@stranger:elsewhere.example");
    controller->setReplayEvent(stranger);
    // QString() compares equal to any empty string, so this holds for an empty title whether or
    // not it is null.
    EXPECT_EQ(barText("messageInputReply", "barTitle"), QString());
    // Starting an edit takes the place of the reply and puts the event's body into the field. The
    // angle brackets must come through unchanged in both the bar and the field.
    controller->setEditEvent(textEvent(QStringLiteral("$e"), QJsonObject{{"body", "to <fix>"}}));
    EXPECT_FALSE(shown("messageInputReply"));
    ASSERT_TRUE(shown("messageInputEdit"));
    EXPECT_EQ(barText("messageInputEdit", "barTitle"), QStringLiteral("Editing"));
    EXPECT_EQ(barText("messageInputEdit", "barBody"), QStringLiteral("to <fix>"));
    EXPECT_EQ(text(), QStringLiteral("to <fix>"));
    helper->saveScreenshot(QStringLiteral("composer-edit-bar"));
    helper->pressKey(Qt::Key_Escape);
    EXPECT_FALSE(shown("messageInputEdit"));
    // Escape ends the edit but leaves its text in the field as ordinary typed text.
    EXPECT_EQ(text(), QStringLiteral("to <fix>"));
    controller->setForwardEvent(textEvent(QStringLiteral("$f")));
    ASSERT_TRUE(shown("messageInputForward"));
    EXPECT_EQ(barText("messageInputForward", "barTitle"), QStringLiteral("Forward message"));
    EXPECT_EQ(barText("messageInputForward", "barBody"), QStringLiteral("Bob: body of $f"));
    helper->saveScreenshot(QStringLiteral("composer-forward-bar"));
}

TEST_F(ComposerQmlTest, FormattingFromTheContextMenuUntilSent)
{
    helper->typeText(QStringLiteral("hello world"));
    // Nothing selected: no "Formatting" entry.
    QTest::mouseClick(helper->window(), Qt::RightButton, Qt::NoModifier,
                      field->mapToScene(QPointF(20, field->height() / 2)).toPoint());
    EXPECT_EQ(helper->find(QStringLiteral("contextEntry_formatting")), nullptr);
    // The menu of the first right click is hidden again before the selection is made, so that the
    // entry checked later comes from the second click.
    if (QQuickItem *menu = helper->find(QStringLiteral("messageInputContextMenu")))
        menu->setVisible(false);
    // The caret stands at 11 after typing, so five steps to the left select positions 6 to 11, the
    // word "world". The right click that follows must keep this selection, since the bold button
    // works on it.
    for (int i = 0; i < 5; ++i)
        helper->pressKey(Qt::Key_Left, Qt::ShiftModifier);
    QTest::mouseClick(helper->window(), Qt::RightButton, Qt::NoModifier,
                      field->mapToScene(QPointF(20, field->height() / 2)).toPoint());
    ASSERT_TRUE(shown("contextEntry_formatting"));
    helper->saveScreenshot(QStringLiteral("composer-context-menu"));
    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("contextEntry_formatting"))));
    EXPECT_FALSE(shown("messageInputContextMenu"));
    ASSERT_TRUE(shown("messageInputFormatBar"));
    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("formatButton_bold"))));
    helper->saveScreenshot(QStringLiteral("composer-formatting-bar"));
    // End drops the selection and puts the caret behind the text, so Enter sends with nothing
    // selected. The bold range has to survive that.
    helper->pressKey(Qt::Key_End);
    helper->pressKey(Qt::Key_Return);
    EXPECT_FALSE(shown("messageInputFormatBar"));
    ASSERT_EQ(handedOver.size(), 1);
    EXPECT_EQ(handedOver[0].textHtml, QStringLiteral("hello <strong>world</strong>"));
}

TEST_F(ComposerQmlTest, RefusedSendsKeepTheTextAndSayWhy)
{
    // The host object is reached directly so that files can be attached without going through a
    // file dialog.
    auto *host = qobject_cast<MessageInputWidgetWrapper *>(helper->findObject(QStringLiteral("host")));
    ASSERT_NE(host, nullptr);
    helper->typeText(QStringLiteral("see attached"));
    MediaFile big;
    big.name = QStringLiteral("big.bin");
    // One byte above the limit of 10'485'760 that the fixture's uploadLimit service reports, the
    // smallest size that must be refused.
    big.size = 10'485'761;
    host->attachments()->add(big);
    // Adding the file raises no complaint. The size is checked only when the user tries to send.
    EXPECT_FALSE(shown("attachmentFileTooLarge"));
    helper->pressKey(Qt::Key_Return);
    EXPECT_TRUE(shown("attachmentFileTooLarge"));
    // The figure follows from the limit: 10'485'760 / (1024 * 1024) = 10.
    EXPECT_EQ(helper->find(QStringLiteral("attachmentFileTooLargeDescription"))->property("text").toString(),
              QStringLiteral("Please upload one smaller than 10 MB"));
    helper->saveScreenshot(QStringLiteral("composer-file-too-large"));
    EXPECT_EQ(text(), QStringLiteral("see attached"));
    EXPECT_TRUE(handedOver.isEmpty());
    EXPECT_EQ(host->attachments()->count(), 1);

    // A file the queue cannot keep a copy of (the disk is full): told in
    // words, nothing is sent, text and file stay.
    host->attachments()->clean();
    MediaFile small;
    small.name = QStringLiteral("small.bin");
    small.path = QStringLiteral("/nowhere/small.bin");
    small.size = 100;
    host->attachments()->add(small);
    keepFailure = OutboxFiles::Failure::noSpace;
    helper->pressKey(Qt::Key_Return);
    // Keeping the files goes through a coroutine, so the notice may come after the key press has
    // returned. The wait runs the event loop for up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("messageInputFilesNotKept"); }, 5000));
    EXPECT_EQ(helper->find(QStringLiteral("messageInputFilesNotKeptText"))->property("text").toString(),
              QStringLiteral("There is not enough disk space to keep this file until it is sent. Nothing was sent."));
    helper->saveScreenshot(QStringLiteral("composer-file-not-kept"));
    EXPECT_EQ(text(), QStringLiteral("see attached"));
    EXPECT_TRUE(handedOver.isEmpty());
    EXPECT_EQ(host->attachments()->count(), 1);
    // Cleared so that the GIF step below fails for its own reason and not because of the disk.
    keepFailure = OutboxFiles::Failure::none;

    // A GIF that cannot be fetched (no GIF source here): the text stays.
    host->attachments()->clean();
    host->widgetModel()->sendGif(QStringLiteral("g"), QStringLiteral("gif"),
                                 QUrl(QStringLiteral("https://media.example/g.gif")));
    EXPECT_TRUE(shown("messageInputSendFailed"));
    EXPECT_EQ(text(), QStringLiteral("see attached"));
    EXPECT_TRUE(handedOver.isEmpty());
}

TEST_F(ComposerQmlTest, DraftSurvivesReopening)
{
    helper->typeText(QStringLiteral("later"));
    open();
    // The first check shows that closing the page stored the draft, the second that the new page
    // put it back into the field.
    EXPECT_EQ(drafts.value(kRoom), QStringLiteral("later"));
    EXPECT_EQ(text(), QStringLiteral("later"));
}

} // namespace
} // namespace quelt::chat

namespace quelt::chat {
namespace {

// A long text grows the field up to eight lines; beyond that it scrolls
// inside with the caret in view, and the composer keeps its height.
TEST_F(ComposerQmlTest, ALongTextGrowsTheFieldUpToEightLinesThenScrollsInside)
{
    // This item is the visible window onto the text, while field is as tall as all of its lines.
    // The checks below compare the two heights.
    QQuickItem *scroll = helper->find(QStringLiteral("messageInputTextScroll"));
    ASSERT_NE(scroll, nullptr);
    const qreal oneLine = scroll->height();
    helper->typeText(QStringLiteral("first"));
    for (int i = 0; i < 3; ++i) {
        helper->pressKey(Qt::Key_Return, Qt::ShiftModifier);
        helper->typeText(QStringLiteral("line"));
    }
    const qreal fourLines = scroll->height();
    // A loose bound that holds whatever the font and padding are: four lines need more than twice
    // the height of one.
    EXPECT_GT(fourLines, oneLine * 2);
    for (int i = 0; i < 40; ++i) {
        helper->pressKey(Qt::Key_Return, Qt::ShiftModifier);
        helper->typeText(QStringLiteral("more"));
    }
    const qreal capped = scroll->height();
    // The text now has 1 + 3 + 40 = 44 lines, and a quarter of that is 11, so a field capped at
    // eight lines stays below it.
    EXPECT_LT(capped, field->height() / 4);
    EXPECT_LE(capped, scroll->property("maxHeight").toReal() + 0.5);
    EXPECT_GT(capped, fourLines);
    // Scrolled to the caret at the end.
    const qreal contentY = scroll->property("contentY").toReal();
    EXPECT_GT(contentY, 0);
    // The lower edge of the visible part meets the lower edge of the text, which is where the
    // caret is.
    EXPECT_NEAR(contentY + capped, field->height(), 1.0);
    helper->saveScreenshot(QStringLiteral("composer-capped"));
}

// A megabyte pasted stays whole, scrolls inside the capped field, and is
// drawn wherever the field shows it: at the caret after the paste, at the
// top once scrolled there, and at the caret again after a key.
TEST_F(ComposerQmlTest, AMegabytePastedIsKeptWholeAndDrawnWhereTheFieldShowsIt)
{
    QQuickItem *scroll = helper->find(QStringLiteral("messageInputTextScroll"));
    ASSERT_NE(scroll, nullptr);
    // Grows by whole lines of 56 characters until it reaches 2^20, so it ends with a line break
    // after 18725 lines, at 1'048'600 characters.
    QString big;
    while (big.size() < (1 << 20))
        big += QStringLiteral("lorem ipsum dolor sit amet, consectetur adipiscing elit\n");
    // The share of the field's pixels that differ from its background.
    auto inkInField = [&] {
        const QImage shot = helper->window()->grabWindow();
        const QRect area = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height())).toRect();
        // The background is sampled just inside the corner, which must be free of text for the
        // count to mean anything.
        const QColor background = shot.pixelColor(area.topLeft() + QPoint(2, 2));
        int ink = 0;
        for (int y = area.top(); y < area.bottom(); ++y) {
            for (int x = area.left(); x < area.right(); ++x) {
                // The three channel differences are added up, out of at most 765, so the faint
                // edges of smoothed letters do not count as ink.
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                        + std::abs(c.blue() - background.blue()) > 120)
                    ++ink;
            }
        }
        return double(ink) / (area.width() * area.height());
    };

    QGuiApplication::clipboard()->setText(big);
    helper->pressKey(Qt::Key_V, Qt::ControlModifier);
    // It goes in by pieces, the window answering between them; keys and
    // Enter meanwhile type and send nothing.
    ASSERT_TRUE(field->property("pasting").toBool());
    // Only a part of the paste may be in the field at this point. If all of it went in at once,
    // the keys below would not test anything.
    EXPECT_LT(text().size(), big.size());
    // Both keys arrive in the middle of the paste. If Enter were obeyed, the part pasted so far
    // would be sent, and if the letter were, the text would no longer equal big.
    helper->pressKey(Qt::Key_Return);
    helper->typeText(QStringLiteral("x"));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([&] { return !field->property("pasting").toBool(); }));
    EXPECT_TRUE(pending().isEmpty()) << "a part of the paste was sent";
    ASSERT_EQ(text(), big);
    EXPECT_EQ(caret(), big.size());
    EXPECT_LE(scroll->height(), scroll->property("maxHeight").toReal() + 0.5);
    // Kept for the check after the last key, which must bring the view back to the same place.
    const qreal end = scroll->property("contentY").toReal();
    EXPECT_NEAR(end + scroll->height(), field->height(), 1.0);
    // The last line is the empty one after the final line break; the seven
    // above it are text.
    EXPECT_GT(inkInField(), 0.02);

    // This moves only the view and leaves the caret at the end of the text. The next key therefore
    // appends there and makes the field scroll back down.
    scroll->setProperty("contentY", 0);
    EXPECT_GT(inkInField(), 0.02);

    helper->typeText(QStringLiteral("!"));
    EXPECT_EQ(text(), big + u'!');
    // The "!" goes onto the empty last line, so the text gets no taller and the offset matches the
    // earlier one.
    EXPECT_NEAR(scroll->property("contentY").toReal(), end, 1.0);
    EXPECT_GT(inkInField(), 0.02);
}

// Where a large paste is cut into pieces: never inside a character of two
// code units, never between the two characters of a "\r\n" line break.
TEST(ComposerPaste, PiecesEndOnWholeCharactersAndLineBreaks)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two code units
    // Each case asks for a piece of at most size code units starting at from. In "abc" plus an
    // emoji, a cut at 4 would split the pair at 3 and 4, so the piece shrinks to 3. With "ab" in
    // front the pair ends exactly at 4 and the full piece stands. A "\r\n" is treated the same
    // way, but a "\r" followed by another character may end a piece.
    const struct {
        const char *what;
        QString text;
        int from, size, length;
    } cases[] = {
        {"the rest when it fits", QStringLiteral("abcdef"), 2, 8, 4},
        {"nothing left", QStringLiteral("abc"), 3, 8, 0},
        {"a plain cut", QStringLiteral("abcdefgh"), 0, 4, 4},
        {"not inside an emoji", QStringLiteral("abc") + emoji + QStringLiteral("def"), 0, 4, 3},
        {"an emoji that ends the piece", QStringLiteral("ab") + emoji + QStringLiteral("def"), 0, 4, 4},
        {"not inside a line break", QStringLiteral("abc\r\ndef"), 0, 4, 3},
        {"a line break that ends the piece", QStringLiteral("ab\r\ndef"), 0, 4, 4},
        {"a lone carriage return", QStringLiteral("abc\rdef"), 0, 4, 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MessageInputTextEditingController::pastePieceLength(c.text, c.from, c.size), c.length) << c.what;
}

} // namespace
} // namespace quelt::chat
