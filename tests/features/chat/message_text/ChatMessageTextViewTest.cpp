// The message text views offscreen, driven with the mouse: spoilers blur
// until clicked and hide again, mentions at regular weight without
// underline, link taps and the link menu, the selection's copy menu, and a
// screenshot of the bubbles.
#include "MessageTextEnvironment.h"
#include "QmlTestHelper.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQuickImageProvider>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

namespace quelt {
namespace {

using test::QmlTestHelper;

// Records what the views ask of the outside world.
struct Outside {
    // Link taps that go to the application's own handling, in the order they came.
    QStringList launched;
    // Addresses handed to the system's browser or mail program; kept apart from launched, so a
    // test can tell which way a link took.
    QList<QUrl> opened;
    // Declared last and so destroyed first: its callbacks write into the two lists above.
    std::unique_ptr<MessageTextEnvironment> environment;

    // The callbacks hold the address of this object, so it has to stay where it was made; each
    // test keeps it as a local.
    Outside()
    {
        MessageTextEnvironment::Parts parts;
        parts.launch = [this](const QString &url) { launched.append(url); };
        parts.openExternally = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        parts.mediaAddress = [](const QString &mxc) {
            return QUrl(QStringLiteral("http://127.0.0.1:1/_matrix/client/v1/media/download/") + mxc.mid(6));
        };
        // Links below this address count as mentions in the same way as matrix.to links do.
        parts.mentions.app = QStringLiteral("https://app.quelt.chat/#/");
        environment = std::make_unique<MessageTextEnvironment>(std::move(parts));
    }
};

// The root item keeps a log of both menu signals: menus gets the entry titles of each link menu,
// messageMenus the point of each message menu. Tests read the length of these lists to see which
// menu was asked for and how often.
QString htmlMessage(const QString &formatted)
{
    // The message is put in as a JavaScript string. Written as a one-element JSON array it comes
    // out quoted and escaped, and cutting the first and last character removes the brackets:
    // ["<b>a</b>"] becomes "<b>a</b>".
    return QStringLiteral(R"(
import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.MessageText

Rectangle {
    width: 600; height: 300; color: Theme.colors.slot11
    property MessageTextEnvironment env
    property var menus: []
    property var messageMenus: []
    ChatMessageText {
        objectName: "text"
        x: 20; y: 20; width: 420
        environment: env
        text: "plain body"
        eventId: "$e"
        content: ({"body": "plain body", "format": "org.matrix.custom.html", "formatted_body": %1})
        onShowMenuRequested: (items, x, y) => menus = menus.concat([items.map(i => i.title)])
        onMessageMenuRequested: (x, y) => messageMenus = messageMenus.concat([[x, y]])
    }
}
)")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{formatted}).toJson(QJsonDocument::Compact).mid(1).chopped(1)));
}

// Reaches the QTextDocument behind a QML text item. A null item or one without a document gives
// null.
QTextDocument *documentOf(QQuickItem *edit)
{
    auto *document = edit ? edit->property("textDocument").value<QQuickTextDocument *>() : nullptr;
    return document ? document->textDocument() : nullptr;
}

// The cursor rectangle before the character at position, in the item's own coordinates.
QRectF rectOf(QQuickItem *edit, int position)
{
    QRectF rect;
    QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, position));
    return rect;
}

// Finds where to click on a word: the left edge of the character at offset, moved one pixel in, at
// half the line's height. In "before secret words after", "secret" starts at 7, so the default
// aims at position 8. The text must be present, and its first occurrence is taken.
QPoint scenePointOf(QQuickItem *edit, const QString &text, int offset = 1)
{
    const int at = documentOf(edit)->toPlainText().indexOf(text);
    const QRectF rect = rectOf(edit, at + offset);
    return edit->mapToScene(QPointF(rect.x() + 1, rect.center().y())).toPoint();
}

// Gives the format of the run that holds the first letter of text. A block is divided into
// fragments of equal format, so the fragment around that position has the answer; a default format
// comes back when none does.
QTextCharFormat formatOf(QQuickItem *edit, const QString &text)
{
    QTextDocument *document = documentOf(edit);
    const int at = document->toPlainText().indexOf(text);
    const QTextBlock block = document->findBlock(at);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        // The end of a fragment is exclusive; its last position plus one is already the start of
        // the next run.
        if (at >= f.position() && at < f.position() + f.length())
            return f.charFormat();
    }
    return {};
}

TEST(ChatMessageTextView, SpoilerIsBlurredUntilClickedAndHidesAgain)
{
    Outside outside;
    QmlTestHelper view;
    // The QML is loaded with the environment as a property, and outside is declared before the
    // view so that it outlives the items using it.
    ASSERT_NE(view.load(htmlMessage(QStringLiteral("<p>before <span data-mx-spoiler>secret words</span> after</p>")),
                        {{QStringLiteral("env"), QVariant::fromValue(outside.environment.get())}}),
              nullptr);
    QQuickItem *text = view.find(QStringLiteral("text"));
    ASSERT_EQ(text->property("rendering").toString(), QStringLiteral("html"));
    QQuickItem *edit = QmlTestHelper::findBelow(text, QStringLiteral("blockText"));
    ASSERT_NE(edit, nullptr);
    QQuickItem *cover = nullptr;
    // The cover may exist before the text is laid out, so its width is awaited as well; at zero
    // width the checks below would compare an empty area.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        cover = QmlTestHelper::findBelow(text, QStringLiteral("spoilerTapArea"));
        return cover && cover->width() > 10;
    }));
    // The cover sits over the spoiler's words and nowhere else.
    const QPointF secret = edit->mapFromScene(scenePointOf(edit, QStringLiteral("secret")));
    // The cover and the points are all brought into the text item's coordinates, since they come
    // from different items.
    const QRectF covered(cover->mapToItem(edit, QPointF(0, 0)), cover->size());
    EXPECT_TRUE(covered.contains(secret));
    EXPECT_FALSE(covered.contains(edit->mapFromScene(scenePointOf(edit, QStringLiteral("before")))));
    view.saveScreenshot(QStringLiteral("message_text_spoiler_hidden"));

    // Hidden words are left out of a copied selection.
    QMetaObject::invokeMethod(edit, "selectAll");
    // The text's parent is the block, whose selectionText decides what a copy contains; the text
    // item itself would give the raw selection.
    QQuickItem *block = edit->parentItem();
    QVariant selection;
    // A function written in QML returns a QVariant to C++, so the result has to be received as
    // one.
    QMetaObject::invokeMethod(block, "selectionText", Q_RETURN_ARG(QVariant, selection));
    // The two spaces are the ones on either side of the spoiler; only the hidden words themselves
    // are left out.
    EXPECT_EQ(selection.toString(), QStringLiteral("before  after"));
    QMetaObject::invokeMethod(edit, "deselect");

    // Clicked: shown and selectable.
    ASSERT_TRUE(view.click(cover));
    // The cover is removed and not merely hidden, so the pointer from above must not be used from
    // here on.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !QmlTestHelper::findBelow(text, QStringLiteral("spoilerTapArea")); }));
    QMetaObject::invokeMethod(edit, "selectAll");
    QMetaObject::invokeMethod(block, "selectionText", Q_RETURN_ARG(QVariant, selection));
    EXPECT_EQ(selection.toString(), QStringLiteral("before secret words after"));
    QMetaObject::invokeMethod(edit, "deselect");
    view.saveScreenshot(QStringLiteral("message_text_spoiler_shown"));

    // A second click on the words hides them again.
    QTest::mouseClick(view.window(), Qt::LeftButton, Qt::NoModifier, scenePointOf(edit, QStringLiteral("secret"), 2));
    // The cover being back is the sign of the hidden state, the same one the test began with.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return QmlTestHelper::findBelow(text, QStringLiteral("spoilerTapArea")); }));
}

TEST(ChatMessageTextView, MentionsAreRegularWeightWithoutUnderline)
{
    Outside outside;
    QmlTestHelper view;
    // Everything is inside a bold element. Regular weight on a mention is therefore a deliberate
    // change, while the ordinary link shows that bold does reach links.
    ASSERT_NE(view.load(htmlMessage(QStringLiteral(
                            "<b>Hi <a href=\"https://matrix.to/#/@bob:x.org\">Bob</a> and "
                            "<a href=\"https://app.quelt.chat/#/@ann:x.org\">Ann</a>, see "
                            "<a href=\"https://x.io\">site</a></b>")),
                        {{QStringLiteral("env"), QVariant::fromValue(outside.environment.get())}}),
              nullptr);
    QQuickItem *edit = QmlTestHelper::findBelow(view.find(QStringLiteral("text")), QStringLiteral("blockText"));
    ASSERT_NE(edit, nullptr);
    // Bob is linked through matrix.to and Ann through the application's own address, so both ways
    // of recognising a mention are covered.
    for (const char *mention : {"Bob", "Ann"}) {
        const QTextCharFormat format = formatOf(edit, QString::fromLatin1(mention));
        EXPECT_EQ(format.fontWeight(), QFont::Normal) << mention;
        EXPECT_FALSE(format.fontUnderline()) << mention;
        // Without its link look a mention must still be an anchor, or a tap on it would lead
        // nowhere.
        EXPECT_TRUE(format.isAnchor()) << mention;
    }
    const QTextCharFormat link = formatOf(edit, QStringLiteral("site"));
    EXPECT_TRUE(link.fontUnderline());
    EXPECT_EQ(link.fontWeight(), QFont::Bold);
    // Mentions share the colour of links, and the next line makes sure that this colour differs
    // from the plain text around them.
    EXPECT_EQ(link.foreground().color(), formatOf(edit, QStringLiteral("Bob")).foreground().color());
    EXPECT_NE(link.foreground().color(), formatOf(edit, QStringLiteral("Hi")).foreground().color());
    view.saveScreenshot(QStringLiteral("message_text_mentions"));

    // A tap on a mention goes to the deep-link handling.
    QTest::mouseClick(view.window(), Qt::LeftButton, Qt::NoModifier, scenePointOf(edit, QStringLiteral("Bob")));
    // The tap is handled through the event loop, so the address may arrive after the click has
    // returned.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !outside.launched.isEmpty(); }));
    EXPECT_EQ(outside.launched.value(0), QStringLiteral("https://matrix.to/#/@bob:x.org"));
}

TEST(ChatMessageTextView, SecondaryClicksOpenLinkMessageAndCopyMenus)
{
    Outside outside;
    QmlTestHelper view;
    ASSERT_NE(view.load(htmlMessage(QStringLiteral("<i>read</i> <a href=\"https://x.io/p\">this page</a> now")),
                        {{QStringLiteral("env"), QVariant::fromValue(outside.environment.get())}}),
              nullptr);
    QQuickItem *text = view.find(QStringLiteral("text"));
    QQuickItem *edit = QmlTestHelper::findBelow(text, QStringLiteral("blockText"));
    ASSERT_NE(edit, nullptr);
    // The menu log lives on the root item of the loaded QML, not on the text.
    QObject *root = view.rootObject();

    // On a link: the link menu with its three entries.
    QTest::mouseClick(view.window(), Qt::RightButton, Qt::NoModifier, scenePointOf(edit, QStringLiteral("page")));
    // Exactly one entry is awaited: one click must not ask for the menu twice.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return root->property("menus").toList().size() == 1; }));
    EXPECT_EQ(root->property("menus").toList().value(0).toStringList(),
              (QStringList{QStringLiteral("Copy link"), QStringLiteral("Open in external browser"),
                           QStringLiteral("Copy all message")}));
    QQuickItem *menu = view.find(QStringLiteral("messageTextMenu"));
    ASSERT_NE(menu, nullptr);
    // "Copy link" puts the target on the clipboard and closes the menu.
    QQuickItem *first = QmlTestHelper::findBelow(menu, QStringLiteral("contextMenuItem"));
    // The menu fades in, so the entry is clicked only once it can be seen.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return first->isVisible() && first->opacity() > 0; }));
    // Emptied first, so that text left on the clipboard by an earlier step cannot satisfy the
    // check.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(view.click(first));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("https://x.io/p"); }));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !view.find(QStringLiteral("messageTextMenu")); }));

    // Away from links: the message's own menu.
    QTest::mouseClick(view.window(), Qt::RightButton, Qt::NoModifier, scenePointOf(edit, QStringLiteral("read")));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return root->property("messageMenus").toList().size() == 1; }));

    // With text selected by dragging, a secondary click opens the copy menu,
    // also on the link, and neither of the others.
    const QPoint from = scenePointOf(edit, QStringLiteral("read"), 0);
    // Offset 3 is the position behind the last letter of "now", and offset 0 above is the one
    // before "read", so the drag covers the line from end to end.
    const QPoint to = scenePointOf(edit, QStringLiteral("now"), 3);
    QTest::mousePress(view.window(), Qt::LeftButton, Qt::NoModifier, from);
    // The pointer travels in eight steps so that the press is seen as a drag; at i = 8 the point
    // is exactly the end.
    for (int i = 1; i <= 8; ++i)
        QTest::mouseMove(view.window(), from + (to - from) * i / 8);
    QTest::mouseRelease(view.window(), Qt::LeftButton, Qt::NoModifier, to);
    // The selection has to be known to the message before the secondary click, because it decides
    // which menu opens.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return text->property("selectionFlag").toBool(); }));
    QTest::mouseClick(view.window(), Qt::RightButton, Qt::NoModifier, scenePointOf(edit, QStringLiteral("page")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return view.find(QStringLiteral("messageTextMenu")) != nullptr; }));
    // Both logs still hold the one entry from before, so the copy menu opened in place of the
    // others and not in addition to them.
    EXPECT_EQ(root->property("menus").toList().size(), 1);
    EXPECT_EQ(root->property("messageMenus").toList().size(), 1);
    QQuickItem *copy = QmlTestHelper::findBelow(view.find(QStringLiteral("messageTextMenu")), QStringLiteral("contextMenuItem"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return copy->opacity() > 0; }));
    view.saveScreenshot(QStringLiteral("message_text_copy_menu"));
    ASSERT_TRUE(view.click(copy));
    // The link's words are copied as plain text together with what surrounds them.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("read this page now"); }))
        << QGuiApplication::clipboard()->text().toStdString();

    // Once the selection is gone, the link menu comes back.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return view.find(QStringLiteral("messageTextMenu")) == nullptr; }));
    // A plain click into the text drops the selection, and the next secondary click must wait
    // until the flag has followed.
    QTest::mouseClick(view.window(), Qt::LeftButton, Qt::NoModifier, scenePointOf(edit, QStringLiteral("now"), 1));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !text->property("selectionFlag").toBool(); }));
    QTest::mouseClick(view.window(), Qt::RightButton, Qt::NoModifier, scenePointOf(edit, QStringLiteral("page")));
    // The second entry in the log is this click's link menu; the first came from the start of the
    // test.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return root->property("menus").toList().size() == 2; }));
}

TEST(ChatMessageTextView, TheBrowserEntryRefusesLinksThatAreNoWebOrMail)
{
    Outside outside;
    struct Case {
        const char *url;
        bool opened;
    };
    // https and mailto are let through. A script, a local file and the application's own scheme
    // are refused, as a message may contain any of them.
    for (const Case c : {Case{"https://x.io", true}, Case{"mailto:a@b.cd", true}, Case{"javascript:alert(1)", false},
                         Case{"file:///etc/passwd", false}, Case{"quelt://room/x", false}}) {
        // Cleared for each address, so the size below is 1 or 0 for this one alone.
        outside.opened.clear();
        // The result tells the caller whether the link was taken; the next line checks that a
        // refused one was really not passed on.
        EXPECT_EQ(outside.environment->openInBrowser(QString::fromLatin1(c.url)), c.opened) << c.url;
        EXPECT_EQ(outside.opened.size(), c.opened ? 1 : 0) << c.url;
    }
    // Pictures come only from mxc addresses.
    EXPECT_TRUE(outside.environment->imageSource(QStringLiteral("https://evil.example/x.png")).isEmpty());
    // An mxc address is turned into one for the image provider, so the QML never gets the server's
    // address as a plain source.
    EXPECT_TRUE(outside.environment->imageSource(QStringLiteral("mxc://s/m")).startsWith(QLatin1String("image://quelt-media/")));
}

// Four bubbles for the places an info line can take: a Markdown message, one with the info inside
// its text, one with a reply and one with reactions. The raw string keeps \n as two characters,
// which QML then reads as a line break. The list begins at 3 to show that the drawn numbers do not
// follow the source.
const char *const kBubbles = R"(
import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.MessageText

Rectangle {
    width: 640; height: 1000; color: Theme.colors.bgPage
    property MessageTextEnvironment env
    Column {
        x: 16; y: 16; spacing: 12
        MessageTextBubble {
            own: false
            markdown: true
            objectName: "markdown"
            maxWidth: 560
            environment: env
            eventId: "$md"
            time: new Date(2026, 11, 17, 9, 5)
            text: "# Release notes\n## Changes\n### Small print\n3. first with `inline code`\n4. second\n\n| Name | Value |\n|---|---|\n| alpha | 1 |\n| beta | 22 |\n\n```\nlet x = compute(42);\n```\n- [x] done\n- [ ] open"
        }
        MessageTextBubble {
            own: true
            objectName: "inText"
            environment: env
            eventId: "$a"
            time: new Date(2026, 11, 17, 9, 6)
            showStatus: true
            text: "Info at the end of the last line"
            content: ({"body": "Info at the end of the last line"})
        }
        MessageTextBubble {
            own: false
            objectName: "ownRow"
            environment: env
            eventId: "$b"
            time: new Date(2026, 11, 17, 9, 7)
            text: "A reply"
            content: ({"body": "A reply", "m.relates_to": {"m.in_reply_to": {"event_id": "$x"}}})
            replyPreview: Rectangle { objectName: "reply"; implicitWidth: 160; height: 36; radius: 8; color: Theme.colors.slot132 }
        }
        MessageTextBubble {
            own: true
            objectName: "reactionsRow"
            environment: env
            eventId: "$c"
            time: new Date(2026, 11, 17, 9, 8)
            showStatus: true
            text: "With reactions"
            content: ({"body": "With reactions"})
            reactionsRow: Rectangle { objectName: "reactions"; implicitWidth: 80; height: 28; radius: 14; color: Theme.colors.slot132 }
        }
    }
}
)";

// Finds the info line anywhere below the given item. Passing the last row instead of the whole
// bubble tells which of its two places it is in.
QQuickItem *bubbleInfo(QQuickItem *bubble)
{
    return QmlTestHelper::findBelow(bubble, QStringLiteral("bubbleInfo"));
}

TEST(ChatMessageTextView, BubblesDrawMarkdownAndPlaceTheInfoLineOnce)
{
    Outside outside;
    QmlTestHelper view;
    ASSERT_NE(view.load(QString::fromUtf8(kBubbles), {{QStringLiteral("env"), QVariant::fromValue(outside.environment.get())}},
                        {640, 1000}),
              nullptr);
    QQuickItem *markdown = view.find(QStringLiteral("markdown"));
    ASSERT_NE(markdown, nullptr);
    // Headings at 28, 24 and 20; the list numbered from 1.
    QQuickItem *group = QmlTestHelper::findBelow(markdown, QStringLiteral("blockText"));
    ASSERT_NE(group, nullptr);
    QList<int> headingSizes;
    // One word of each heading is enough: formatOf() returns the format of the run around it. All
    // three are in the same text item.
    for (const char *heading : {"Release", "Changes", "Small"})
        headingSizes.append(formatOf(group, QString::fromLatin1(heading)).font().pixelSize());
    EXPECT_EQ(headingSizes, (QList<int>{28, 24, 20}));
    QStringList markers;
    int boxes = 0;
    int checks = 0;
    int tableLines = 0;
    // A std::function, because a lambda has no name by which it could call itself for the
    // children.
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (item->objectName() == QLatin1String("marker") && item->isVisible())
            markers.append(item->property("text").toString());
        // A comparison counts as 1 or 0, so these lines add up the visible items of each kind.
        boxes += item->objectName() == QLatin1String("taskBox") && item->isVisible();
        checks += item->objectName() == QLatin1String("taskCheck") && item->isVisible();
        tableLines += item->objectName() == QLatin1String("tableLine") && item->isVisible();
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    // Parts appear one after the other, so the tree is walked again on each try. The lists and
    // counters are reset first; otherwise each try would add to the last and the exact counts
    // below would fail.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        markers.clear();
        boxes = checks = tableLines = 0;
        collect(markdown);
        return markers.size() >= 2 && tableLines > 0;
    }));
    // Three rows and two columns: two lines across, one down.
    EXPECT_EQ(tableLines, 3);
    // The source says 3 and 4, the bubble draws 1 and 2. Only the first two markers are compared,
    // since the task items are list entries too.
    EXPECT_EQ(markers.mid(0, 2), (QStringList{QStringLiteral("1."), QStringLiteral("2.")}));
    // The marker sits left of its item's text, on its first line.
    ASSERT_NE(QmlTestHelper::findBelow(markdown, QStringLiteral("table")), nullptr);
    ASSERT_NE(QmlTestHelper::findBelow(markdown, QStringLiteral("codeBlock")), nullptr);
    QQuickItem *code = QmlTestHelper::findBelow(QmlTestHelper::findBelow(markdown, QStringLiteral("codeBlock")),
                                                QStringLiteral("codeText"));
    EXPECT_EQ(code->property("font").value<QFont>().family(), QStringLiteral("JetBrains Mono"));
    // The fences are gone and no empty line is left at the end of the block.
    EXPECT_EQ(documentOf(code)->toPlainText(), QStringLiteral("let x = compute(42);"));
    EXPECT_EQ(documentOf(code)->begin().blockFormat().lineHeight(), 140);
    // Two task boxes, one ticked.
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(checks, 1);

    // Inside the text: on the last line, at the right.
    QQuickItem *inText = view.find(QStringLiteral("inText"));
    QQuickItem *info = bubbleInfo(inText);
    ASSERT_NE(info, nullptr);
    QQuickItem *line = QmlTestHelper::findBelow(inText, QStringLiteral("blockText"));
    // The info line and the text are both mapped into the bubble, as they have different parents
    // and their own coordinates could not be compared.
    const QRectF infoRect = info->mapRectToItem(inText, QRectF(0, 0, info->width(), info->height()));
    const QRectF textRect = line->mapRectToItem(inText, QRectF(0, 0, line->width(), line->height()));
    EXPECT_NEAR(infoRect.bottom(), textRect.bottom(), 6);
    // The info line must end at least 11 short of the bubble's right edge, so it stays within the
    // padding.
    EXPECT_LE(infoRect.right(), inText->width() - 11);
    // The last row exists in this bubble too but stays hidden while the info line sits in the
    // text.
    EXPECT_FALSE(QmlTestHelper::findBelow(inText, QStringLiteral("bubbleLastRow"))->isVisible());

    // With a reply: its own last row, under the reply preview.
    QQuickItem *ownRow = view.find(QStringLiteral("ownRow"));
    QQuickItem *reply = QmlTestHelper::findBelow(ownRow, QStringLiteral("reply"));
    ASSERT_NE(reply, nullptr);
    // The top of the info line may not lie above the bottom of the reply preview, so the two
    // cannot overlap.
    EXPECT_GE(bubbleInfo(ownRow)->mapToItem(ownRow, QPointF(0, 0)).y(), reply->mapToItem(ownRow, QPointF(0, reply->height())).y());
    // The order from top to bottom is text, reply preview, info line.
    EXPECT_GT(reply->mapToItem(ownRow, QPointF(0, 0)).y(), QmlTestHelper::findBelow(ownRow, QStringLiteral("blockText"))->mapToItem(ownRow, QPointF(0, 0)).y());

    // With reactions: at the end of the reactions row, on its bottom edge.
    QQuickItem *withReactions = view.find(QStringLiteral("reactionsRow"));
    QQuickItem *reactions = QmlTestHelper::findBelow(withReactions, QStringLiteral("reactions"));
    QQuickItem *rowInfo = bubbleInfo(withReactions);
    // The info line is lower than the reactions, so bottom edges are compared; equal tops would
    // put it too high.
    EXPECT_NEAR(rowInfo->mapToItem(withReactions, QPointF(0, rowInfo->height())).y(),
                reactions->mapToItem(withReactions, QPointF(0, reactions->height())).y(), 0.5);
    EXPECT_GT(rowInfo->mapToItem(withReactions, QPointF(0, 0)).x(), reactions->mapToItem(withReactions, QPointF(0, 0)).x());
    view.saveScreenshot(QStringLiteral("message_text_bubbles"));
}

// One bubble whose parts come and go after it is made, as a list row's do
// when reactions arrive, a thread starts or the row is reused.
const char *const kChangingBubble = R"(
import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.MessageText

Rectangle {
    width: 640; height: 400; color: Theme.colors.bgPage
    property MessageTextEnvironment env
    property Component chips: Rectangle { objectName: "reactions"; implicitWidth: 80; height: 40; color: "gray" }
    property Component summary: Rectangle { objectName: "thread"; implicitWidth: 300; height: 30; color: "gray" }
    MessageTextBubble {
        own: true
        objectName: "bubble"
        x: 16; y: 16
        environment: env
        eventId: "$a"
        time: new Date(2026, 11, 17, 9, 6)
        showStatus: true
        text: "Short"
        content: ({"body": "Short"})
    }
}
)";

TEST(ChatMessageTextView, BubblePartsComeAndGoAfterItIsMade)
{
    Outside outside;
    QmlTestHelper view;
    QQuickItem *root = view.load(QString::fromUtf8(kChangingBubble),
                                 {{QStringLiteral("env"), QVariant::fromValue(outside.environment.get())}}, {640, 400});
    ASSERT_NE(root, nullptr);
    QQuickItem *bubble = view.find(QStringLiteral("bubble"));
    ASSERT_NE(bubble, nullptr);
    QQuickItem *lastRow = QmlTestHelper::findBelow(bubble, QStringLiteral("bubbleLastRow"));
    ASSERT_NE(lastRow, nullptr);
    // The size without additions, against which each later step is measured and to which the
    // bubble must return.
    const QSizeF plain(bubble->width(), bubble->height());
    // Edges are measured in the bubble's coordinates, whatever parent an item has at that moment.
    const auto bottomOf = [&](QQuickItem *item) { return item->mapToItem(bubble, QPointF(0, item->height())).y(); };
    const auto rightOf = [&](QQuickItem *item) { return item->mapToItem(bubble, QPointF(item->width(), 0)).x(); };
    ASSERT_NE(bubbleInfo(bubble), nullptr);
    EXPECT_FALSE(lastRow->isVisible());

    // Reactions: the info line leaves the text for the end of their row,
    // and the box grows by the row and the spacing above it.
    bubble->setProperty("reactionsRow", root->property("chips"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return QmlTestHelper::findBelow(bubble, QStringLiteral("reactions")); }));
    QQuickItem *reactions = QmlTestHelper::findBelow(bubble, QStringLiteral("reactions"));
    EXPECT_TRUE(lastRow->isVisible());
    // Looked up below the last row, not the bubble, so finding it shows that the info line has
    // moved.
    QQuickItem *info = bubbleInfo(lastRow);
    ASSERT_NE(info, nullptr);
    EXPECT_NEAR(bottomOf(info), bottomOf(reactions), 0.5);
    // 12 is the padding at the right edge; the check of the reactions against the bottom edge uses
    // the same value.
    EXPECT_NEAR(rightOf(info), bubble->width() - 12, 0.5);
    // 8 is the spacing above the new row and 40 the height of the reactions given in the QML.
    EXPECT_NEAR(bubble->height(), plain.height() + 8 + 40, 0.5);
    EXPECT_NEAR(bottomOf(reactions), bubble->height() - 12, 0.5);

    // A thread summary wider than the text widens the box; it sits between
    // the text and the last row.
    bubble->setProperty("threadSummary", root->property("summary"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return QmlTestHelper::findBelow(bubble, QStringLiteral("thread")); }));
    QQuickItem *thread = QmlTestHelper::findBelow(bubble, QStringLiteral("thread"));
    // The summary is 300 wide and the padding 12 on either side, so the box becomes 324 wide.
    EXPECT_NEAR(bubble->width(), 24 + 300, 0.5);
    EXPECT_NEAR(thread->width(), 300, 0.5);
    // The same spacing of 8 is kept between the summary and the row of reactions below it.
    EXPECT_NEAR(reactions->mapToItem(bubble, QPointF(0, 0)).y(), bottomOf(thread) + 8, 0.5);

    // Both gone: the info line is back inside the text, the box as it was.
    ASSERT_TRUE(bubble->setProperty("threadSummary", QVariant::fromValue<QQmlComponent *>(nullptr)));
    // The properties hold components, so the null must be typed as a component pointer; the
    // returned flag shows that it was accepted.
    ASSERT_TRUE(bubble->setProperty("reactionsRow", QVariant::fromValue<QQmlComponent *>(nullptr)));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !QmlTestHelper::findBelow(bubble, QStringLiteral("reactions")); }));
    EXPECT_FALSE(lastRow->isVisible());
    // Compared exactly and in both directions, so no leftover spacing or width from the removed
    // parts goes unnoticed.
    EXPECT_EQ(QSizeF(bubble->width(), bubble->height()), plain);
    QQuickItem *inText = bubbleInfo(bubble);
    ASSERT_NE(inText, nullptr);
    // An info line is found in any case; that it no longer sits below the last row shows that it
    // went back into the text.
    EXPECT_FALSE(lastRow->isAncestorOf(inText));

    // A narrower room wraps the text: the box keeps to it and grows down.
    bubble->setProperty("text", QStringLiteral("A much longer message that cannot fit on one line of a narrow bubble"));
    bubble->setProperty("maxWidth", 160);
    // Growth of more than 20 means that the text really wrapped and did not just shift by a pixel
    // or two.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return bubble->height() > plain.height() + 20; }));
    // The text would need more than is allowed, so the box takes the full maxWidth and no more.
    EXPECT_EQ(bubble->width(), 160);
}

// A stand-in for the list's message item: what a content bubble reads, and
// the item's own secondary-click menu around it.
const char *const kItem = R"(
import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.MessageText

Rectangle {
    width: 640; height: 400; color: Theme.colors.bgPage
    property MessageTextEnvironment env
    property var itemMenus: []
    Column {
        spacing: 8
        Item {
            id: html
            objectName: "htmlItem"
            property string eventId: "$h"
            property bool isOther: true
            property string body: "see the page now"
            property var content: ({"body": "see the page now", "format": "org.matrix.custom.html",
                                    "formatted_body": "see <a href=\"https://x.io\">the page</a> <b>now</b>"})
            property date time: new Date(2026, 11, 17, 9, 5)
            property bool isEdited: false
            property bool isPinned: false
            property int status: 1
            property bool showStatus: true
            property bool hasBeenRead: false
            property bool sameSenderAbove: false
            property bool sameSenderBelow: false
            property bool wide: false
            readonly property real bubbleMaxWidth: 500
            property bool menuDisabled: false
            signal menuRequested(real x, real y)
            onMenuRequested: (x, y) => itemMenus = itemMenus.concat(["html"])
            width: 640; height: bubble.height
            ChatMessageBubble { id: bubble; objectName: "htmlBubble"; message: html; environment: env }
            TapHandler { acceptedButtons: Qt.RightButton; onTapped: p => html.menuRequested(p.position.x, p.position.y) }
        }
        Item {
            id: md
            objectName: "mdItem"
            property string eventId: "$m"
            property bool isOther: false
            property string body: "# Title\n\n- one\n- two"
            property var content: ({"body": "# Title\n\n- one\n- two"})
            property date time: new Date(2026, 11, 17, 9, 6)
            property bool isEdited: true
            property bool isPinned: false
            property int status: 1
            property bool showStatus: true
            property bool hasBeenRead: true
            property bool sameSenderAbove: false
            property bool sameSenderBelow: false
            property bool wide: false
            readonly property real bubbleMaxWidth: 500
            signal menuRequested(real x, real y)
            width: 640; height: mdBubble.height
            ChatMessageBubble { id: mdBubble; objectName: "mdBubble"; message: md; environment: env }
        }
    }
}
)";

TEST(ChatMessageTextView, TheContentBubbleFollowsTheItemAndOpensOneMenuAtATime)
{
    Outside outside;
    QmlTestHelper view;
    // The pointer starts away from the messages.
    QCursor::setPos(2000, 2000);
    ASSERT_NE(view.load(QString::fromUtf8(kItem), {{QStringLiteral("env"), QVariant::fromValue(outside.environment.get())}},
                        {640, 400}),
              nullptr);
    QQuickItem *htmlBubble = view.find(QStringLiteral("htmlBubble"));
    QQuickItem *mdBubble = view.find(QStringLiteral("mdBubble"));
    ASSERT_NE(htmlBubble, nullptr);
    ASSERT_NE(mdBubble, nullptr);
    // Which form is drawn follows from the content: the first item has a formatted_body, the
    // second only a plain body with Markdown in it.
    EXPECT_FALSE(htmlBubble->property("markdown").toBool());
    EXPECT_TRUE(mdBubble->property("markdown").toBool());
    // Drawn light until the pointer reaches it, then with its selectable
    // text.
    QQuickItem *lightText = QmlTestHelper::findBelow(htmlBubble, QStringLiteral("lightText"));
    ASSERT_NE(lightText, nullptr);
    EXPECT_TRUE(lightText->isVisible());
    EXPECT_TRUE(lightText->property("text").toString().contains(QStringLiteral("the page"))) << lightText->property("text").toString().toStdString();
    // The selectable text is not merely hidden at this point, it has not been made yet.
    EXPECT_EQ(QmlTestHelper::findBelow(htmlBubble, QStringLiteral("blockText")), nullptr);
    // Kept for the comparison after the switch, when the light text no longer has a size of its
    // own to measure.
    const qreal lightHeight = htmlBubble->height();
    // Scrolled under a resting pointer it stays light; the pointer moving
    // over it brings the full bubble.
    ASSERT_TRUE(view.hover(htmlBubble));
    // A short pause, so that a switch caused by the pointer just being there would have time to
    // show.
    QTest::qWait(20);
    EXPECT_TRUE(lightText->isVisible());
    // A few pixels away from the middle of the bubble, so the window sees real movement.
    QTest::mouseMove(view.window(), htmlBubble->mapToScene(QPointF(htmlBubble->width() / 2 + 4, htmlBubble->height() / 2)).toPoint());
    QQuickItem *text = nullptr;
    // The lambda stores what it finds, so text is set for the rest of the test once the wait
    // succeeds.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (text = QmlTestHelper::findBelow(htmlBubble, QStringLiteral("blockText"))); }));
    EXPECT_FALSE(lightText->isVisible());
    EXPECT_TRUE(lightText->property("text").toString().isEmpty()); // nothing left to lay out
    // The same size either way: the list does not move.
    EXPECT_NEAR(htmlBubble->height(), lightHeight, 1);
    // Only the 16 characters of the message itself are compared, whatever the document may hold
    // behind them.
    EXPECT_EQ(documentOf(text)->toPlainText().left(16), QStringLiteral("see the page now"));
    QObject *root = view.rootObject();

    // On the link: the link menu only.
    QTest::mouseClick(view.window(), Qt::RightButton, Qt::NoModifier, scenePointOf(text, QStringLiteral("page")));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return view.find(QStringLiteral("messageTextMenu")) != nullptr; }));
    // The secondary click was used up by the link and did not also reach the item's own tap
    // handler around the bubble.
    EXPECT_TRUE(root->property("itemMenus").toList().isEmpty());
    // A click in the empty corner closes the menu, which has to be gone before the next click can
    // be judged.
    QTest::mouseClick(view.window(), Qt::LeftButton, Qt::NoModifier, QPoint(600, 380));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return view.find(QStringLiteral("messageTextMenu")) == nullptr; }));

    // On plain text: the item's menu, once.
    QTest::mouseClick(view.window(), Qt::RightButton, Qt::NoModifier, scenePointOf(text, QStringLiteral("see")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !root->property("itemMenus").toList().isEmpty(); }));
    // The first request has been seen; the pause gives a second one, from the bubble and the item
    // both answering, time to arrive.
    QTest::qWait(50);
    EXPECT_EQ(root->property("itemMenus").toList().size(), 1);
    view.saveScreenshot(QStringLiteral("message_text_content_bubbles"));

    // An item whose menu is closed to it (a message being sent) gets none.
    view.find(QStringLiteral("htmlItem"))->setProperty("menuDisabled", true);
    QTest::mouseClick(view.window(), Qt::RightButton, Qt::NoModifier, scenePointOf(text, QStringLiteral("see")));
    // Nothing is expected to happen, so there is no condition to wait for, only a fixed time in
    // which a wrong menu could still come.
    QTest::qWait(50);
    // Still the one request from the step before.
    EXPECT_EQ(root->property("itemMenus").toList().size(), 1);
}

// Answers every picture with a 40 by 30 red image, recording the ids.
class FakeMedia : public QQuickImageProvider {
public:
    // The ids asked for, kept by the test and not by the provider, so they can be read directly.
    QStringList *asked;
    explicit FakeMedia(QStringList *ids) : QQuickImageProvider(QQuickImageProvider::Image), asked(ids) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &) override
    {
        asked->append(id);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The size pointer may be null; when it is given, the provider has to report the picture's
        // original size through it.
        if (size)
            *size = image.size();
        return image;
    }
};

TEST(ChatMessageTextView, MarkdownPicturesLoadOnlyFromTheHomeserversMedia)
{
    Outside outside;
    QmlTestHelper view;
    QStringList asked;
    // Registered before the QML is loaded, since the picture is requested as soon as it is
    // created. The engine takes ownership of the provider.
    view.engine().addImageProvider(QStringLiteral("quelt-media"), new FakeMedia(&asked));
    ASSERT_NE(view.load(QStringLiteral(R"QML(
import QtQuick
import Quelt.Features.Chat.MessageText
Rectangle {
    width: 600; height: 400; color: "white"
    property MessageTextEnvironment env
    ChatMessageTextMd {
        objectName: "md"
        width: 500
        environment: env
        text: "![a cat](https://evil.example/cat.png \"Cat\")\n\n![](mxc://srv/pic)"
    }
}
)QML"),
                        {{QStringLiteral("env"), QVariant::fromValue(outside.environment.get())}}),
              nullptr);
    QQuickItem *md = view.find(QStringLiteral("md"));
    // The blank line in the Markdown makes two blocks: the remote picture is block_0, the one on
    // the homeserver block_1.
    QQuickItem *first = QmlTestHelper::findBelow(md, QStringLiteral("block_0"));
    QQuickItem *second = QmlTestHelper::findBelow(md, QStringLiteral("block_1"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A remote address is never fetched: the broken-picture form with its
    // title and the address as text.
    EXPECT_TRUE(QmlTestHelper::findBelow(first, QStringLiteral("pictureFailure"))->isVisible());
    EXPECT_EQ(QmlTestHelper::findBelow(first, QStringLiteral("pictureTitle"))->property("text").toString(),
              QStringLiteral("Cat"));
    EXPECT_EQ(QmlTestHelper::findBelow(first, QStringLiteral("pictureAddress"))->property("text").toString(),
              QStringLiteral("https://evil.example/cat.png"));
    // An empty source is what keeps the address from being requested; the failure form alone could
    // also be the result of a failed attempt.
    EXPECT_TRUE(QmlTestHelper::findBelow(first, QStringLiteral("picture"))->property("source").toUrl().isEmpty());
    // An mxc address goes to the signed loader on the homeserver's media.
    const QString source = QmlTestHelper::findBelow(second, QStringLiteral("picture"))->property("source").toUrl().toString();
    EXPECT_TRUE(source.startsWith(QLatin1String("image://quelt-media/"))) << source.toStdString();
    EXPECT_TRUE(QUrl::fromPercentEncoding(source.toUtf8()).contains(QLatin1String("/_matrix/client/v1/media/download/srv/pic")))
        << source.toStdString();
    // It is drawn; the remote one was never asked for.
    QQuickItem *picture = QmlTestHelper::findBelow(second, QStringLiteral("picture"));
    // 40 is the width of the picture the provider returns, so a small picture keeps its size in a
    // column of 500.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return picture->isVisible() && picture->width() == 40; }));
    // One request for two pictures: the homeserver's was loaded once and the remote one did not
    // reach the provider.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked.join(QLatin1Char(' ')).contains(QLatin1String("evil")));
    view.saveScreenshot(QStringLiteral("message_text_pictures"));
}

} // namespace
} // namespace quelt
