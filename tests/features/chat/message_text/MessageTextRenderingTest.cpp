// Which drawing a message gets, what its links-only form shows, and the
// model's rule to build once per message: again only when the event id or
// its content changes.
#include "ChatMessageTextModel.h"
#include "MessageTextRendering.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quelt {
namespace {

// Feeds event contents to the message text code and checks which drawing results (simple, linked,
// html or markdown) and which text, runs and links it holds. The first two tests call the free
// functions prepareMessageText and linkedElements directly; the others drive ChatMessageTextModel
// through its setters and read rendering() and messageBlocks() back. html() builds the formatted
// content for most cases, on request with a reply relation. The last two tests put recording
// lambdas into a MessageTextEnvironment, so an opened link lands in a list instead of a browser;
// list and environment are declared before the model and so outlive it.
QJsonObject html(const QString &formatted, bool relation = false)
{
    // The plain body differs from the formatted text in the table's rows, so the prepared text
    // shows which of the two was used.
    QJsonObject content{{QStringLiteral("body"), QStringLiteral("plain body")},
                        {QStringLiteral("format"), QStringLiteral("org.matrix.custom.html")},
                        {QStringLiteral("formatted_body"), formatted}};
    // The two reply rows of the table turn on this key: with it the mx-reply block goes from the
    // text, without it the block stays.
    if (relation)
        content.insert(QStringLiteral("m.relates_to"),
                       QJsonObject{{QStringLiteral("m.in_reply_to"), QJsonObject{{QStringLiteral("event_id"), "$r"}}}});
    return content;
}

TEST(MessageTextRendering, ChoosesTheDrawingFromTheFormattedBody)
{
    struct Case {
        const char *name;
        QJsonObject content;
        TextMessageType type;
        QString text;
    };
    // Shared by several rows so that they differ just in what follows the anchor: "<br>" still
    // gives Linked, "<br/>" gives Html.
    const QString a1 = QStringLiteral("<a href=\"https://x.io\">x</a>");
    // The first row has "b" as the content's body but expects "plain body": the text comes from
    // the first argument of prepareMessageText, not from the content. In the two reply rows
    // "&#47;" becomes "/" when the quote is removed and stays as written when it is not.
    const std::vector<Case> cases{
        {"no format", QJsonObject{{QStringLiteral("body"), QStringLiteral("b")}}, TextMessageType::Simple,
         QStringLiteral("plain body")},
        {"tagless formatted body: the plain body", html(QStringLiteral("just &amp; text")), TextMessageType::Simple,
         QStringLiteral("plain body")},
        {"missing formatted body", QJsonObject{{QStringLiteral("format"), QStringLiteral("org.matrix.custom.html")}},
         TextMessageType::Simple, QStringLiteral("plain body")},
        {"anchors and <br>: linked, breaks become line feeds, quotes decoded, &amp; kept",
         html(a1 + QStringLiteral("<br>it&#39;s &quot;q&quot; &amp;<a href='https://y.io'>y</a>")),
         TextMessageType::Linked,
         QStringLiteral("<a href=\"https://x.io\">x</a>\nit's \"q\" &amp;<a href='https://y.io'>y</a>")},
        {"<br/> is no <br>", html(a1 + QStringLiteral("<br/>")), TextMessageType::Html,
         a1 + QStringLiteral("<br/>")},
        {"markup inside an anchor", html(QStringLiteral("<a href=\"https://x.io\"><b>x</b></a>")),
         TextMessageType::Html, QStringLiteral("<a href=\"https://x.io\"><b>x</b></a>")},
        {"quotes decoded in attributes too", html(QStringLiteral("<b title=&quot;t&quot;>it&#39;s</b>")),
         TextMessageType::Html, QStringLiteral("<b title=\"t\">it's</b>")},
        {"reply quote removed with a relation",
         html(QStringLiteral("<mx-reply><blockquote>q</blockquote></mx-reply><b>a&#47;b</b>"), true),
         TextMessageType::Html, QStringLiteral("<b>a/b</b>")},
        {"reply quote kept without a relation",
         html(QStringLiteral("<mx-reply>q</mx-reply><b>a&#47;b</b>")), TextMessageType::Html,
         QStringLiteral("<mx-reply>q</mx-reply><b>a&#47;b</b>")},
    };
    // The checks inside are EXPECT, so one failing row does not hide the rows after it.
    for (const Case &c : cases) {
        const PreparedMessageText prepared = prepareMessageText(QStringLiteral("plain body"), c.content);
        // Compared as ints, a mismatch prints as two plain numbers.
        EXPECT_EQ(int(prepared.type), int(c.type)) << c.name;
        EXPECT_EQ(prepared.text, c.text) << c.name;
    }
}

// The sample falls into five parts: text, anchor, text, bare address, text. The line feed stays
// inside the middle text and does not cut it in two.
TEST(MessageTextRendering, LinkedTextShowsAnchorsAndLinksBareAddresses)
{
    const LinkifyElements elements =
        linkedElements(QStringLiteral("see <a href=\"https://m.to/#/@b:x\">Bob</a>\nand www.q.io."));
    // Fatal because the lines below index up to 4.
    ASSERT_EQ(elements.size(), 5);
    EXPECT_EQ(elements[0], LinkifyElement(TextElement{QStringLiteral("see ")}));
    EXPECT_EQ(elementText(elements[1]), QStringLiteral("Bob"));
    // The target is the href as written, with its "#" and "@" untouched, while the shown text is
    // the anchor's content.
    EXPECT_EQ(elementUrl(elements[1]), QStringLiteral("https://m.to/#/@b:x"));
    EXPECT_EQ(elements[2], LinkifyElement(TextElement{QStringLiteral("\nand ")}));
    // A bare address shows with the scheme put in front.
    EXPECT_EQ(elementText(elements[3]), QStringLiteral("https://www.q.io"));
    // The full stop that ends the sentence is not part of the address, so it comes back as text of
    // its own.
    EXPECT_EQ(elements[4], LinkifyElement(TextElement{QStringLiteral(".")}));

    // A javascript: or relative target is no link.
    for (const char *href : {"javascript:alert(1)", "JavaScript:x", "/relative", "data:text/html,x"}) {
        // Each target is put into an otherwise identical anchor, so the href alone decides. The
        // mixed case of "JavaScript:x" checks that the scheme test does not depend on lower case.
        const LinkifyElements dead =
            linkedElements(QStringLiteral("<a href=\"%1\">click</a>").arg(QString::fromLatin1(href)));
        // The dead anchor still gives one element, so its text is not dropped. This must be fatal:
        // front() on an empty list would be undefined.
        ASSERT_EQ(dead.size(), 1) << href;
        EXPECT_FALSE(isLinkable(dead.front())) << href;
    }
}

TEST(MessageTextRendering, TheModelBuildsAgainOnlyForAnotherEventOrContent)
{
    ChatMessageTextModel model;
    model.setText(QStringLiteral("plain body"));
    model.setEventId(QStringLiteral("$1"));
    model.setContent(html(QStringLiteral("<b>one</b>")).toVariantMap());
    EXPECT_EQ(model.rendering(), QStringLiteral("html"));
    EXPECT_EQ(model.messageBlocks().size(), 1);
    // Attached after the first build, so its count starts at zero and covers later changes alone.
    QSignalSpy rendered(&model, &ChatMessageTextModel::renderedChanged);

    // The same values again: nothing to do.
    model.setEventId(QStringLiteral("$1"));
    // A newly built map with equal values, so the model has to compare by value to see that
    // nothing changed.
    model.setContent(html(QStringLiteral("<b>one</b>")).toVariantMap());
    EXPECT_EQ(rendered.size(), 0);

    // An edit in place (same id, new content) shows the new text.
    model.setContent(QJsonObject{{QStringLiteral("body"), QStringLiteral("now plain")}}.toVariantMap());
    // Between these two setters the model holds the new content with the old text; the result is
    // read after both.
    model.setText(QStringLiteral("now plain"));
    // Content and text are set separately and each may signal, so the exact count is left open.
    EXPECT_GE(rendered.size(), 1);
    EXPECT_EQ(model.rendering(), QStringLiteral("simple"));
    // Checked besides the drawing's name because a stale block would still show "one".
    EXPECT_EQ(plainTextOf(model.messageBlocks().front().runs), QStringLiteral("now plain"));

    // A pending message that gets its event id keeps working.
    model.setEventId(QStringLiteral("$2"));
    EXPECT_EQ(model.rendering(), QStringLiteral("simple"));

    // Plain text: web and mail links, "www." shown with its scheme.
    model.setText(QStringLiteral("write a@b.cd or www.x.io"));
    // Copied out of the model. The four runs are "write ", the mail address, " or " and the web
    // address, so the links sit at 1 and 3.
    const MessageRuns runs = model.messageBlocks().front().runs;
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[1].href, QStringLiteral("mailto:a@b.cd"));
    EXPECT_EQ(runs[3].text, QStringLiteral("https://www.x.io"));
}

TEST(MessageTextRendering, MarkdownOpensOnlyHttpsLinksAndEveryDrawingGoesThroughTheLauncher)
{
    QStringList launched;
    MessageTextEnvironment::Parts parts;
    // Holds a reference to the list above, which therefore must live as long as the environment.
    parts.launch = [&launched](const QString &url) { launched.append(url); };
    // The parts are moved in, so each function a test needs has to be set before this line.
    MessageTextEnvironment environment(std::move(parts));
    ChatMessageTextModel model;
    model.setEnvironment(&environment);
    model.setText(QStringLiteral("[a](https://a.io) [b](http://b.io) [c](mailto:c@d.ef) [d](ftp://d.io)"));
    model.setMarkdown(true);
    EXPECT_EQ(model.rendering(), QStringLiteral("markdown"));
    // The spaces between the links are handed over as well as the links, so openLink must also let
    // runs without a target pass without a launch.
    for (const MessageRun &run : model.messageBlocks().front().runs)
        model.openLink(run.href);
    // Four links went in and one came out: http, mailto and ftp were held back, and nothing was
    // launched twice.
    EXPECT_EQ(launched, QStringList{QStringLiteral("https://a.io")});

    // The other drawings hand every link to the launcher, which offers it to
    // the deep links first and opens only web and mail links itself.
    launched.clear();
    // Markdown has to be switched off for the next check, as the https rule belongs to that
    // drawing.
    model.setMarkdown(false);
    model.setContent(QJsonObject{{QStringLiteral("body"), QStringLiteral("x")}}.toVariantMap());
    // The same http address that was refused above now goes through, so the rule follows the
    // drawing in force at the time of the call.
    model.openLink(QStringLiteral("http://b.io"));
    EXPECT_EQ(launched, QStringList{QStringLiteral("http://b.io")});
}

TEST(MessageTextRendering, TheLinkMenuCopiesTheLinkOrTheWholeMessageAsReceived)
{
    QList<QUrl> opened;
    MessageTextEnvironment::Parts parts;
    // Reports success, which lets the https case below return true. The javascript case must
    // return false without getting here, as the final list proves.
    parts.openExternally = [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    };
    MessageTextEnvironment environment(std::move(parts));
    ChatMessageTextModel model;
    model.setEnvironment(&environment);
    model.setText(QStringLiteral("plain body"));
    model.setContent(html(QStringLiteral("<a href=\"https://x.io\">x</a><br>it&#39;s")).toVariantMap());
    // Fatal because the copyAll result further down is the text of the linked form.
    ASSERT_EQ(model.rendering(), QStringLiteral("linked"));
    const QVariantList entries = model.linkMenuEntries();
    // Guards the index below; a missing entry would read past the end of the list.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Copy link"));
    EXPECT_TRUE(model.runLinkAction(QStringLiteral("copyLink"), QStringLiteral("https://x.io")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://x.io"));
    // The whole message keeps its markup, quotes decoded and breaks as lines.
    EXPECT_TRUE(model.runLinkAction(QStringLiteral("copyAll"), QStringLiteral("https://x.io")));
    // The link is passed for this action too, yet the clipboard gets the message: "<br>" has
    // become a line feed and "&#39;" an apostrophe, while the anchor keeps its tags.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("<a href=\"https://x.io\">x</a>\nit's"));
    // The browser gets web and mail links only.
    EXPECT_TRUE(model.runLinkAction(QStringLiteral("openBrowser"), QStringLiteral("https://x.io")));
    EXPECT_FALSE(model.runLinkAction(QStringLiteral("openBrowser"), QStringLiteral("javascript:alert(1)")));
    // A single entry shows that neither the copy actions nor the refused address reached the
    // opener.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://x.io"))});
}

} // namespace
} // namespace quelt
