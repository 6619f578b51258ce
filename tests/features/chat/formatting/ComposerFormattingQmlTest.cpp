#include <AnimationClock.h>
#include <AppThemeProvider.h>
#include <FakeClock.h>
#include <FormatNode.h>
#include <MessageInputFormatManager.h>
#include <QmlTestHelper.h>
#include <QtGTestPrinters.h>
#include <SinglePageQml.h>
#include <ThemeController.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickTextDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace quelt::chat {
namespace {

using namespace std::chrono_literals;

// A composer as the conversation shows it: the styled input with the
// formatting bar under it, on the window's navigator (the link dialog opens
// as a sheet there).
const QString kComposerQml = test::singlePageQml({
    .imports = R"(
import Quelt.Ui.Popups
import Quelt.Features.Chat.Formatting
)",
    .root = "SnackBarScope",
    .navigatorBody = R"(
        objectName: "appNavigator"
)",
    .page = R"(
                Rectangle {
                    color: "white"
                    MessageInputFormatManager { id: manager; objectName: "manager" }
                    MessageInputStyledTextArea {
                        objectName: "input"
                        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                        height: 200
                        manager: manager
                    }
                    MessageInputFormat {
                        objectName: "bar"
                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                        manager: manager
                    }
                }
)",
});

class ComposerFormattingQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(settings.get());
        theme->setThemeMode(ThemeMode::Light);
        helper = std::make_unique<test::QmlTestHelper>();
        ThemeController::useProvider(helper->engine(), theme.get());
        AnimationClock::use(helper->engine(), &clock, 5ms);
        ASSERT_NE(helper->load(kComposerQml, {}, QSize(700, 500)), nullptr);
        settle();
        input = item(QStringLiteral("input"));
        ASSERT_NE(input, nullptr);
        manager = input->property("manager").value<MessageInputFormatManager *>();
        ASSERT_NE(manager, nullptr);
        ASSERT_TRUE(helper->click(input));
        ASSERT_TRUE(input->hasActiveFocus());
    }

    void settle()
    {
        clock.advance(400ms);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QQuickItem *item(const QString &name) const { return findIn(helper->window()->contentItem(), name); }
    static QQuickItem *findIn(QQuickItem *from, const QString &name)
    {
        if (!from)
            return nullptr;
        if (from->objectName() == name)
            return from;
        for (QQuickItem *child : from->childItems()) {
            if (QQuickItem *found = findIn(child, name))
                return found;
        }
        return nullptr;
    }
    void press(Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (int i = 0; i < times; ++i)
            helper->pressKey(key, modifiers);
    }
    bool clickButton(const QString &name)
    {
        QQuickItem *button = item(name);
        return button && helper->click(button);
    }
    bool buttonEnabled(const char *style) const
    {
        QQuickItem *button = item(QStringLiteral("formatButton_") + QString::fromLatin1(style));
        return button && !button->property("isDisabled").toBool();
    }

    // What the painting shows: for each character, whether it is drawn bold.
    QString boldMask() const
    {
        auto *document = input->property("textDocument").value<QQuickTextDocument *>();
        QString mask;
        for (QTextBlock block = document->textDocument()->begin(); block.isValid(); block = block.next()) {
            const QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
            for (int i = 0; i < block.length() - 1; ++i) {
                bool bold = false;
                for (const QTextLayout::FormatRange &range : ranges) {
                    if (i >= range.start && i < range.start + range.length && range.format.fontWeight() >= QFont::Bold)
                        bold = true;
                }
                mask += bold ? u'B' : u'.';
            }
            if (block.next().isValid())
                mask += u'\n';
        }
        return mask;
    }

    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<AppThemeProvider> theme;
    std::unique_ptr<test::QmlTestHelper> helper;
    QQuickItem *input = nullptr;
    MessageInputFormatManager *manager = nullptr;
};

TEST_F(ComposerFormattingQmlTest, TypingInsideABoldSpanIsBoldAndBesideItIsNot)
{
    helper->typeText(QStringLiteral("hello world"));
    EXPECT_EQ(boldMask(), QStringLiteral("..........."));
    press(Qt::Key_Left, 5, Qt::ShiftModifier);    // select "world"
    ASSERT_TRUE(clickButton(QStringLiteral("formatButton_bold")));
    EXPECT_EQ(boldMask(), QStringLiteral("......BBBBB"));

    press(Qt::Key_End);
    helper->typeText(QStringLiteral("!"));          // right after the span
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("hello world!"));
    EXPECT_EQ(boldMask(), QStringLiteral("......BBBBB."));

    press(Qt::Key_Home);
    press(Qt::Key_Right, 8);
    helper->typeText(QStringLiteral("X"));          // inside "world"
    EXPECT_EQ(boldMask(), QStringLiteral("......BBBBBB."));

    press(Qt::Key_Home);
    press(Qt::Key_Right, 6);
    helper->typeText(QStringLiteral("Y"));          // right before the span
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("hello YwoXrld!"));
    EXPECT_EQ(boldMask(), QStringLiteral(".......BBBBBB."));
    EXPECT_EQ(manager->formatToHtml(), QStringLiteral("hello Y<strong>woXrld</strong>!"));
    helper->saveScreenshot(QStringLiteral("composer-bold-span"));

    // Deleting the whole span leaves plain text painted the ordinary way.
    press(Qt::Key_Right, 6, Qt::ShiftModifier);
    press(Qt::Key_Delete);
    EXPECT_TRUE(manager->isRegular());
    EXPECT_EQ(boldMask(), QStringLiteral("........"));
}

// Editing an HTML message: the body is read, its text put into the input,
// and the spans are painted at once, before any typing.
TEST_F(ComposerFormattingQmlTest, AnEditedHtmlMessageIsPaintedAsSoonAsItIsShown)
{
    const QString text = manager->setHtml(QStringLiteral("<p>Hi <b>you</b></p>"));
    ASSERT_EQ(text, QStringLiteral("Hi you"));
    ASSERT_TRUE(input->setProperty("text", text));
    ASSERT_EQ(input->property("text").toString(), text);
    EXPECT_EQ(boldMask(), QStringLiteral("...BBB"));
    press(Qt::Key_End);
    helper->typeText(QStringLiteral("!"));
    EXPECT_EQ(boldMask(), QStringLiteral("...BBB."));
    EXPECT_EQ(manager->formatToHtml(), QStringLiteral("Hi <strong>you</strong>!"));
}

// In formatted text, emojis are drawn in the colour-emoji fonts, also inside
// spans (where the span's style stays, such as bold).
TEST_F(ComposerFormattingQmlTest, EmojisInFormattedTextTakeTheEmojiFonts)
{
    const QString text = manager->setHtml(QStringLiteral("a\U0001F600 <b>b\U0001F44D\U0001F3FD</b>"));
    ASSERT_TRUE(input->setProperty("text", text));
    auto *document = input->property("textDocument").value<QQuickTextDocument *>();
    const QList<QTextLayout::FormatRange> ranges = document->textDocument()->begin().layout()->formats();
    auto formatAt = [&](int position) {
        QTextCharFormat format;
        for (const QTextLayout::FormatRange &range : ranges) {
            if (position >= range.start && position < range.start + range.length)
                format = range.format;
        }
        return format;
    };
    const QString emojiFamily = QStringLiteral("Noto Color Emoji");
    EXPECT_FALSE(formatAt(0).fontFamilies().toStringList().contains(emojiFamily));     // "a"
    EXPECT_TRUE(formatAt(1).fontFamilies().toStringList().contains(emojiFamily));      // grinning face
    EXPECT_FALSE(formatAt(3).fontFamilies().toStringList().contains(emojiFamily));     // the blank
    EXPECT_FALSE(formatAt(4).fontFamilies().toStringList().contains(emojiFamily));     // bold "b"
    EXPECT_EQ(formatAt(4).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(5).fontFamilies().toStringList().contains(emojiFamily));      // thumbs up, toned
    EXPECT_TRUE(formatAt(8).fontFamilies().toStringList().contains(emojiFamily));
    EXPECT_EQ(formatAt(5).fontWeight(), QFont::Bold);
}

TEST_F(ComposerFormattingQmlTest, ButtonsFollowTheSelection)
{
    helper->typeText(QStringLiteral("Title"));
    press(Qt::Key_Return);
    helper->typeText(QStringLiteral("body"));
    // Nothing selected: only "regular" is enabled, and it changes nothing.
    EXPECT_TRUE(buttonEnabled("regular"));
    for (const char *style : {"bold", "italic", "h1", "link", "spoiler"})
        EXPECT_FALSE(buttonEnabled(style)) << style;
    ASSERT_TRUE(clickButton(QStringLiteral("formatButton_regular")));
    EXPECT_TRUE(manager->isRegular());
    // Part of a line: styles yes, headings no.
    press(Qt::Key_Left, 2, Qt::ShiftModifier);
    EXPECT_TRUE(buttonEnabled("bold"));
    EXPECT_FALSE(buttonEnabled("h1"));
    // A whole line: headings too.
    press(Qt::Key_Home, 1, Qt::ShiftModifier);
    EXPECT_TRUE(buttonEnabled("h1"));
    press(Qt::Key_Up);
    press(Qt::Key_Home);
    press(Qt::Key_End, 1, Qt::ShiftModifier);       // "Title"
    EXPECT_TRUE(buttonEnabled("h2"));
    ASSERT_TRUE(clickButton(QStringLiteral("formatButton_h2")));
    EXPECT_EQ(manager->formatToHtml(), QStringLiteral("<h2>Title</h2><br>body"));
    // Typing right after the heading on its line turns it back into text.
    press(Qt::Key_End);
    helper->typeText(QStringLiteral("s"));
    EXPECT_TRUE(manager->isRegular());
}

// Headings set the line height of their lines through the block format;
// that must not become an undo step of its own: Ctrl+Z after typing inside a
// heading takes the typing back and leaves the heading and its line height.
TEST_F(ComposerFormattingQmlTest, HeadingLinesTakeTheirLineHeightOutsideTheUndoSteps)
{
    auto *document = input->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    auto lineHeights = [&] {
        QList<int> heights;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QTextBlockFormat format = block.blockFormat();
            heights << (format.hasProperty(QTextFormat::LineHeight)
                                && format.lineHeightType() == QTextBlockFormat::ProportionalHeight
                            ? int(format.lineHeight())
                            : 100);
        }
        return heights;
    };
    helper->typeText(QStringLiteral("One"));
    press(Qt::Key_Return);
    helper->typeText(QStringLiteral("Two"));
    press(Qt::Key_Return);
    helper->typeText(QStringLiteral("Three"));
    press(Qt::Key_Return);
    helper->typeText(QStringLiteral("body"));
    EXPECT_EQ(lineHeights(), (QList<int>{100, 100, 100, 100}));

    struct Heading {
        int line;
        const char *button;
    };
    for (const Heading heading : {Heading{0, "h1"}, Heading{1, "h2"}, Heading{2, "h3"}}) {
        press(Qt::Key_Up, 10);
        press(Qt::Key_Home);
        press(Qt::Key_Down, heading.line);
        press(Qt::Key_End, 1, Qt::ShiftModifier);
        ASSERT_TRUE(clickButton(QStringLiteral("formatButton_") + QString::fromLatin1(heading.button)));
    }
    EXPECT_EQ(manager->formatToHtml(), QStringLiteral("<h1>One</h1><br><h2>Two</h2><br><h3>Three</h3><br>body"));
    EXPECT_EQ(lineHeights(), (QList<int>{250, 200, 170, 100}));
    helper->saveScreenshot(QStringLiteral("composer-headings"));

    // Type inside the first heading, then undo.
    press(Qt::Key_Up, 10);
    press(Qt::Key_Home);
    press(Qt::Key_Right);
    helper->typeText(QStringLiteral("x"));
    ASSERT_EQ(input->property("text").toString(), QStringLiteral("Oxne\nTwo\nThree\nbody"));
    EXPECT_EQ(lineHeights(), (QList<int>{250, 200, 170, 100}));
    press(Qt::Key_Z, 1, Qt::ControlModifier);
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("One\nTwo\nThree\nbody"));
    EXPECT_EQ(manager->formatToHtml(), QStringLiteral("<h1>One</h1><br><h2>Two</h2><br><h3>Three</h3><br>body"));
    EXPECT_EQ(lineHeights(), (QList<int>{250, 200, 170, 100}));

    // Typing right after the third heading turns its line back into text,
    // which changes its line height: one Ctrl+Z still takes the typing back
    // (the line height change is no undo step of its own).
    press(Qt::Key_Down, 2);
    press(Qt::Key_End);
    helper->typeText(QStringLiteral("s"));
    ASSERT_EQ(input->property("text").toString(), QStringLiteral("One\nTwo\nThrees\nbody"));
    EXPECT_EQ(lineHeights(), (QList<int>{250, 200, 100, 100}));
    press(Qt::Key_Z, 1, Qt::ControlModifier);
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("One\nTwo\nThree\nbody"));
    EXPECT_EQ(lineHeights().mid(0, 2), (QList<int>{250, 200}));
    press(Qt::Key_Up, 2);

    // Clearing the formatting gives every line its ordinary height back.
    press(Qt::Key_Home);
    press(Qt::Key_End, 1, Qt::ShiftModifier);
    ASSERT_TRUE(clickButton(QStringLiteral("formatButton_regular")));
    EXPECT_EQ(lineHeights(), (QList<int>{100, 200, 100, 100}));
}

// A heading read from an edited message's body is laid out at once, and
// that layout is no step the user could undo.
TEST_F(ComposerFormattingQmlTest, AHeadingPutInFromHtmlLeavesNothingToUndo)
{
    const QString text = manager->setHtml(QStringLiteral("<h2>Plan</h2>next"));
    ASSERT_TRUE(input->setProperty("text", text));
    auto *document = input->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    const QTextBlockFormat format = document->begin().blockFormat();
    EXPECT_EQ(format.lineHeightType(), QTextBlockFormat::ProportionalHeight);
    EXPECT_EQ(format.lineHeight(), 200);
    EXPECT_EQ(document->availableUndoSteps(), 0);
}

TEST_F(ComposerFormattingQmlTest, LinkDialogRefusesScriptsAndCompletesAddresses)
{
    helper->typeText(QStringLiteral("see world"));
    press(Qt::Key_Left, 5, Qt::ShiftModifier);
    ASSERT_TRUE(clickButton(QStringLiteral("formatButton_link")));
    settle();
    QQuickItem *submit = item(QStringLiteral("messageInputFormatDialogSubmit"));
    ASSERT_NE(submit, nullptr);
    EXPECT_TRUE(submit->property("isDisabled").toBool());
    helper->saveScreenshot(QStringLiteral("composer-link-dialog"));
    QQuickItem *field = item(QStringLiteral("messageInputFormatDialogField"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->property("hasFocus").toBool());
    helper->typeText(QStringLiteral("javascript:alert(1)"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("javascript:alert(1)"));
    EXPECT_TRUE(submit->property("isDisabled").toBool());
    // Clear the field and enter an address with spaces around it. The
    // selection in the composer changes meanwhile; the link still goes
    // where it was taken.
    ASSERT_TRUE(clickButton(QStringLiteral("messageInputFormatDialogClean")));
    helper->typeText(QStringLiteral("   "));
    EXPECT_TRUE(submit->property("isDisabled").toBool());
    helper->typeText(QStringLiteral("example.org "));
    EXPECT_FALSE(submit->property("isDisabled").toBool());
    manager->updateSelection(0, 3);
    ASSERT_TRUE(helper->click(submit));
    settle();
    EXPECT_EQ(manager->formatToHtml(), QStringLiteral("see <a href=\"https://example.org\">world</a>"));

    // Dismissing the dialog applies nothing.
    manager->updateSelection(0, 3);
    ASSERT_TRUE(clickButton(QStringLiteral("formatButton_link")));
    settle();
    helper->typeText(QStringLiteral("example.com"));
    ASSERT_TRUE(clickButton(QStringLiteral("alertCancel")));
    settle();
    EXPECT_EQ(item(QStringLiteral("messageInputFormatDialog")), nullptr);
    EXPECT_EQ(manager->formatToHtml(), QStringLiteral("see <a href=\"https://example.org\">world</a>"));
}

// A long paste is kept whole and stays editable, drawn only where it is in
// view; in a long text, lines that read the same without shaping are laid
// out without it (the rest keep it: joined emojis, combining marks and
// scripts that need it), also under a style. A short text keeps shaping
// everywhere and is drawn whole.
TEST_F(ComposerFormattingQmlTest, ALongPasteIsKeptDrawnInViewAndShapedOnlyWhereItMatters)
{
    struct Line {
        const char16_t *text;
        bool unshapedInALongText;
    };
    const Line lines[] = {
        {u"plain latin, 123!", true},
        {u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440", true},
        {u"family \U0001F468\u200D\U0001F469\u200D\U0001F467", false},
        {u"cafe\u0301", false},
        {u"\u0645\u0631\u062D\u0628\u0627", false},
    };
    QString table;
    for (const Line &line : lines)
        table += u'\n' + QString::fromUtf16(line.text);
    QString filler;
    while (filler.size() < 20000)
        filler += QStringLiteral("\nlorem ipsum dolor sit amet, consectetur adipiscing elit");

    auto *document = input->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    auto unshapedAt = [&](int blockNumber, int offset) {
        for (const QTextLayout::FormatRange &range : document->findBlockByNumber(blockNumber).layout()->formats()) {
            if (offset >= range.start && offset < range.start + range.length)
                return (range.format.fontStyleStrategy() & QFont::PreferNoShaping) != 0;
        }
        return false;
    };
    auto drawnInView = [&] { return input->flags().testFlag(QQuickItem::ItemObservesViewport); };

    helper->typeText(QStringLiteral("bold"));
    press(Qt::Key_Home, 1, Qt::ShiftModifier);
    ASSERT_TRUE(clickButton(QStringLiteral("formatButton_bold")));
    press(Qt::Key_End);
    helper->typeText(QStringLiteral(" "));

    QGuiApplication::clipboard()->setText(table + filler);
    press(Qt::Key_V, 1, Qt::ControlModifier);
    const QString pasted = QStringLiteral("bold ") + table + filler;
    ASSERT_EQ(input->property("text").toString(), pasted);
    EXPECT_EQ(manager->text(), pasted);
    EXPECT_TRUE(drawnInView());
    EXPECT_TRUE(unshapedAt(0, 0));
    EXPECT_EQ(boldMask().left(6), QStringLiteral("BBBB.\n"));
    for (int i = 0; i < int(std::size(lines)); ++i)
        EXPECT_EQ(unshapedAt(i + 1, 0), lines[i].unshapedInALongText) << i;

    helper->typeText(QStringLiteral("!"));
    EXPECT_EQ(input->property("text").toString(), pasted + u'!');
    EXPECT_EQ(manager->formatToHtml().left(21), QStringLiteral("<strong>bold</strong>"));
    // The key typed right after the paste goes back with it.
    press(Qt::Key_Z, 1, Qt::ControlModifier);
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("bold "));
    EXPECT_FALSE(drawnInView());

    // The same lines in a short text.
    QGuiApplication::clipboard()->setText(table);
    press(Qt::Key_A, 1, Qt::ControlModifier);
    press(Qt::Key_V, 1, Qt::ControlModifier);
    ASSERT_EQ(input->property("text").toString(), table);
    EXPECT_FALSE(drawnInView());
    for (int i = 0; i < int(std::size(lines)); ++i)
        EXPECT_FALSE(unshapedAt(i + 1, 0)) << i;
}

TEST_F(ComposerFormattingQmlTest, TappingASpoilerRevealsAndHidesIt)
{
    helper->typeText(QStringLiteral("a secret"));
    press(Qt::Key_Left, 6, Qt::ShiftModifier);
    ASSERT_TRUE(clickButton(QStringLiteral("formatButton_spoiler")));
    const QString html = manager->formatToHtml();
    EXPECT_EQ(html, QStringLiteral("a <span data-mx-spoiler>secret</span>"));
    helper->saveScreenshot(QStringLiteral("composer-spoiler-hidden"));
    auto flag = [&] { return manager->formatStyles().at(1).style().text().value_or(QString()); };
    EXPECT_EQ(flag(), QStringLiteral("false"));

    // Tap in the middle of the spoiler's characters.
    QRectF spot;
    QMetaObject::invokeMethod(input, "positionToRectangle", Q_RETURN_ARG(QRectF, spot), Q_ARG(int, 5));
    const QPoint point = input->mapToScene(spot.center()).toPoint();
    QTest::mouseClick(helper->window(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_EQ(flag(), QStringLiteral("true"));
    helper->saveScreenshot(QStringLiteral("composer-spoiler-revealed"));
    QTest::mouseClick(helper->window(), Qt::LeftButton, Qt::NoModifier, point, 600);
    EXPECT_EQ(flag(), QStringLiteral("false"));
    EXPECT_EQ(manager->formatToHtml(), html);
}

} // namespace
} // namespace quelt::chat
