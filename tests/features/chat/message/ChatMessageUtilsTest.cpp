// The text cleaners, HTML tests, markdown test and pinned-events lines that
// decide how a message body is drawn.

#include "ChatMessageUtils.h"
#include "EventBuilder.h"
#include "ReplyFallback.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::makeEvent;

namespace {

// The pinned-events rows pass this id as the viewer: an event sent by it reads "You", while one
// from another sender takes the display name handed in, here "Bob".
const QString kMe = QStringLiteral("@me:example.org");

// One row for the checks that turn a string into yes or no. The fields are filled by position, so
// their order must match the rows, and the name is printed when a row fails.
struct TextCase {
    const char *name;
    QString input;
    bool expected;
};

TEST(ChatMessageUtils, HasOnlyLinksOrBreaks)
{
    // The check asks whether other markup is left, not whether a link is present, so plain words
    // pass. An anchor counts with its href in single or double quotes, but its content must be
    // free of tags, and a break counts only in the exact form without a slash.
    const TextCase cases[] = {
        {"anchors and breaks", R"(<a href="https://a.org">a</a><br><a class="x" href='https://b.org'>b</a>)", true},
        {"plain text", "just words", true},
        {"a bold tag remains", R"(<a href="https://a.org">a</a><b>bold</b>)", false},
        {"anchor without href", "<a name=\"x\">a</a>", false},
        {"anchor with markup inside", R"(<a href="https://a.org"><b>a</b></a>)", false},
        {"self-closing break is a tag", "line<br/>line", false},
    };
    // The expectation doesn't end the test, so one failing row still lets the later ones run.
    for (const auto &c : cases)
        EXPECT_EQ(ChatMessageUtils::hasOnlyLinksOrBreaks(c.input), c.expected) << c.name;
}

TEST(ChatMessageUtils, SmallCleaners)
{
    // Both the numeric and the named entity are decoded, giving a plain apostrophe and plain
    // quotation marks.
    EXPECT_EQ(ChatMessageUtils::cleanQuotesUnicode("it&#39;s &quot;x&quot;"), "it's \"x\"");
    // The closing break turns into a newline too; nothing is trimmed from the end.
    EXPECT_EQ(ChatMessageUtils::cleanBr("a<br>b<br>"), "a\nb\n");
    // Here the closing bracket comes first and the opening one has none after it, so no pair
    // forms. In the next line the order is the other way round, and the text between the brackets
    // is taken for a tag.
    EXPECT_TRUE(ChatMessageUtils::hasNoHtml("2 > 1 and 1 < 2"));
    EXPECT_FALSE(ChatMessageUtils::hasNoHtml("a < b and c > d")); // reads as a tag
    EXPECT_FALSE(ChatMessageUtils::hasNoHtml("a <i>b</i>"));
}

TEST(ChatMessageUtils, CleanReply)
{
    // This relation is what makes an event a reply. Rows that leave it out must keep text that
    // looks like a quote.
    const QJsonObject relation{{"m.in_reply_to", QJsonObject{{"event_id", "$parent"}}}};
    const QString plainReply = "> <@bob:example.org> hi\n\nanswer";
    struct Case {
        const char *name;
        QJsonObject content;
        QJsonObject unsignedData;
        QString expected;
    };
    // The formatted body wins over the plain "x" where the HTML format is given. The two rows with
    // the entity &#47; differ on purpose: without a relation it comes back as written, with one it
    // is decoded to a slash. The newline after a removed quote is kept, hence "\nanswer". The
    // redacted row has no content, so its text can come only from the unsigned data.
    const Case cases[] = {
        {"plain reply loses its quote lines", {{"msgtype", "m.text"}, {"body", plainReply}, {"m.relates_to", relation}},
         {}, "answer"},
        {"quote lines without a reply relation stay",
         {{"msgtype", "m.text"}, {"body", plainReply}}, {}, plainReply},
        {"empty body gives the type", {{"msgtype", "m.text"}, {"body", ""}}, {}, "m.room.message"},
        {"redacted", {}, {{"redacted_because", QJsonObject{{"type", "m.room.redaction"}}}}, "Redacted"},
        {"html without relation is untouched",
         {{"body", "x"}, {"format", "org.matrix.custom.html"}, {"formatted_body", "a&#47;b <mx-reply>q</mx-reply>"}},
         {}, "a&#47;b <mx-reply>q</mx-reply>"},
        {"html reply loses its quote",
         {{"body", "x"},
          {"format", "org.matrix.custom.html"},
          {"formatted_body", "<mx-reply><blockquote>old</blockquote></mx-reply>new&#47;text"},
          {"m.relates_to", relation}},
         {}, "new/text"},
        {"quote spanning lines, case-insensitive",
         {{"body", "x"},
          {"format", "org.matrix.custom.html"},
          {"formatted_body", "<MX-REPLY>line one\nline two</mx-reply>\nanswer"},
          {"m.relates_to", relation}},
         {}, "\nanswer"},
        {"html relation without a quote stays whole",
         {{"body", "x"}, {"format", "org.matrix.custom.html"}, {"formatted_body", "<b>hi</b>"}, {"m.relates_to", relation}},
         {}, "<b>hi</b>"},
    };
    for (const auto &c : cases) {
        // No type is given here, and the row with the empty body expects "m.room.message", so it
        // leans on the type makeEvent fills in by default.
        const auto event = makeEvent({.content = c.content, .unsignedData = c.unsignedData});
        EXPECT_EQ(ChatMessageUtils::cleanReply(event), c.expected) << c.name;
    }
}

// The quote other clients send in front of a reply, in the protocol's rich
// reply form, and texts that only look like one.
TEST(ReplyFallback, StripsTheQuoteOfARepliesBodyAndFormattedBody)
{
    // Shared by the plain and the formatted rows below; in the second table the body field holds
    // HTML.
    struct Case {
        const char *name;
        QString body;
        QString expected;
    };
    // A quote counts when its first line names a user id after the marker, with or without the
    // emote's star. The quote lines go, then at most one empty line: "> <@nora:localhost>
    // hello\n\n\nreply" loses its first line and one newline more, leaving "\nreply". If nothing
    // would remain, the body stays whole, so a message is never emptied.
    const Case bodies[] = {
        {"one quoted line", "> <@nora:localhost> hello\n\nand back", "and back"},
        {"several quoted lines", "> <@nora:localhost> one\n> two\n>\n> four\n\nreply\nsecond line",
         "reply\nsecond line"},
        {"an emote quoted", "> * <@nora:localhost> waves\n\nhi", "hi"},
        {"no empty line after the quote", "> <@nora:localhost> hello\nreply", "reply"},
        {"only an empty line after it keeps the rest", "> <@nora:localhost> hello\n\n\nreply", "\nreply"},
        {"nothing but the quote stays", "> <@nora:localhost> hello\n> more", "> <@nora:localhost> hello\n> more"},
        {"a quote naming nobody stays", "> just a quote\n\nreply", "> just a quote\n\nreply"},
        {"plain text stays", "plain > <@x:y> text", "plain > <@x:y> text"},
    };
    for (const auto &c : bodies)
        EXPECT_EQ(ReplyFallback::stripBody(c.body), c.expected) << c.name;

    // The element must come first, with nothing but white space before it, and that white space
    // goes along with it. Without a closing tag its end is unknown, so the text stays untouched.
    const Case formatted[] = {
        {"the element at the start", "<mx-reply><blockquote>q</blockquote></mx-reply>answer", "answer"},
        {"white space before it", "\n <mx-reply>q</mx-reply><b>a</b>", "<b>a</b>"},
        {"an element further in stays", "x <mx-reply>q</mx-reply>", "x <mx-reply>q</mx-reply>"},
        {"an unclosed element stays", "<mx-reply>q", "<mx-reply>q"},
    };
    for (const auto &c : formatted)
        EXPECT_EQ(ReplyFallback::stripFormatted(c.body), c.expected) << c.name;

    const QJsonObject reply{{"msgtype", "m.text"},
                            {"body", "> <@nora:localhost> hi\n\nyes"},
                            {"format", "org.matrix.custom.html"},
                            {"formatted_body", "<mx-reply>hi</mx-reply>yes"},
                            {"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", "$p"}}}}}};
    // Both bodies are stripped in one call, so the plain and the formatted text keep saying the
    // same.
    const QJsonObject stripped = ReplyFallback::withoutFallback(reply);
    EXPECT_EQ(stripped.value("body").toString(), "yes");
    EXPECT_EQ(stripped.value("formatted_body").toString(), "yes");
    // A thread message is no reply: its body is its own.
    QJsonObject thread = reply;
    // Inserting under an existing key replaces its value. The quote is still in both bodies, but
    // the reply relation is gone.
    thread.insert("m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", "$root"}});
    // Comparing whole objects catches a change to any key, not just to the two bodies.
    EXPECT_EQ(ReplyFallback::withoutFallback(thread), thread);
}

TEST(ChatMessageUtils, TextWithMd)
{
    // Paragraph breaks alone don't count as markdown, and neither does white space. A single
    // construct, inline or block, is enough for true.
    const TextCase cases[] = {
        {"plain sentence", "Just a plain sentence, nothing more.", false},
        {"two plain paragraphs", "one\n\ntwo", false},
        {"blank", "  \n ", false},
        {"heading", "# Title", true},
        {"list", "- one\n- two", true},
        {"emphasis", "a *word* here", true},
        {"strong", "a **word** here", true},
        {"code span", "run `make`", true},
        {"link", "[site](https://example.org)", true},
        {"quote", "> quoted", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatMessageUtils::textWithMd(c.input), c.expected) << c.name;
}

TEST(ChatMessageUtils, EventWithMdLeavesWalletAttachmentAndHtmlBodiesAlone)
{
    struct Case {
        const char *name;
        QJsonObject content;
        bool expected;
    };
    // Each wallet and attachment body holds markdown on purpose, so the false must come from the
    // kind of message. The "file" key holds an empty object, so its presence is enough. The two
    // rows in HTML format differ in the body alone: a tag in it rules markdown out, the format by
    // itself does not. A numeric body counts as no text.
    const Case cases[] = {
        {"markdown text", {{"msgtype", "m.text"}, {"body", "**bold**"}}, true},
        {"plain text", {{"msgtype", "m.text"}, {"body", "hello"}}, false},
        {"wallet transfer", {{"msgtype", "m.quelt.wallet.send"}, {"body", "**bold**"}}, false},
        {"wallet nft", {{"msgtype", "m.quelt.wallet.nft"}, {"body", "# t"}}, false},
        {"attachment by url", {{"msgtype", "m.file"}, {"body", "**x**.pdf"}, {"url", "mxc://a/b"}}, false},
        {"encrypted attachment", {{"msgtype", "m.image"}, {"body", "# x"}, {"file", QJsonObject{}}}, false},
        {"html body with a tag", {{"msgtype", "m.text"}, {"body", "<b>x</b> *y*"}, {"format", "org.matrix.custom.html"}},
         false},
        {"html format, markdown body", {{"msgtype", "m.text"}, {"body", "*y*"}, {"format", "org.matrix.custom.html"}},
         true},
        {"body of the wrong type", {{"msgtype", "m.text"}, {"body", 5}}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatMessageUtils::eventWithMd(makeEvent({.content = c.content})), c.expected) << c.name;
}

TEST(ChatMessageUtils, SuggestedFileNameOfAnotherMembersAttachment)
{
    struct Case {
        const char *name;
        QString input;
        QString expected;
    };
    // The name is what follows the last separator, and a backslash counts as one on every
    // platform. If that leaves nothing or "..", as in "dir/" and "a/..", the result is "file". In
    // the marks row the newline, U+0001 and U+202E are dropped; the last would otherwise show the
    // text after it from right to left. A leading dot stays, outer spaces go.
    const Case cases[] = {
        {"ordinary", "report.pdf", "report.pdf"},
        {"unix path", "../../.bashrc", ".bashrc"},
        {"windows path", "C:\\Users\\x\\evil.exe", "evil.exe"},
        {"trailing separator", "dir/", "file"},
        {"dot dot", "a/..", "file"},
        {"control and direction marks", QString::fromUtf8("in\nvoice\x01\u202Egpj.exe"), "invoicegpj.exe"},
        {"empty", "", "file"},
        {"spaces kept inside", "  my photo.png ", "my photo.png"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatMessageUtils::suggestedFileName(c.input), c.expected) << c.name;
}

TEST(ChatMessageUtils, PinnedEventsLine)
{
    // Builds the content of a pinned-events message from a plain list of event ids.
    const auto pins = [](std::initializer_list<const char *> ids) {
        QJsonArray out;
        for (const char *id : ids)
            out << QString::fromUtf8(id);
        return QJsonObject{{"pinned", out}};
    };
    struct Case {
        const char *name;
        QString sender;
        QJsonObject content;
        // Left unset when the event carries no earlier content, which is different from an earlier
        // list that is empty.
        std::optional<QJsonObject> previous;
        QString expected;
    };
    // The wording follows the number of pins before and after: 2 to 3 is a pin, 2 to 1 an unpin.
    // An equal count is not growth, so swapping "$b" for "$c" reads as an unpin. Missing earlier
    // content counts as 0, and so does a "pinned" value that is no array, which makes the last row
    // go from 1 to 0.
    const Case cases[] = {
        {"own pin of a third", kMe, pins({"$a", "$b", "$c"}), pins({"$a", "$b"}), "You pinned message"},
        {"member's pin", "@bob:example.org", pins({"$a", "$b", "$c"}), pins({"$a", "$b"}), "Bob pinned message"},
        {"unpin", "@bob:example.org", pins({"$a"}), pins({"$a", "$b"}), "Bob unpinned message"},
        {"replacement keeps the count", kMe, pins({"$a", "$c"}), pins({"$a", "$b"}), "You unpinned message"},
        {"first pin without previous content", "@bob:example.org", pins({"$a"}), std::nullopt, "Bob pinned message"},
        {"hostile pinned value", "@bob:example.org", QJsonObject{{"pinned", "nope"}}, pins({"$a"}),
         "Bob unpinned message"},
    };
    for (const auto &c : cases) {
        QJsonObject unsignedData;
        // The key is added only when there is a value, so the first-pin row has no "prev_content"
        // at all.
        if (c.previous)
            unsignedData.insert("prev_content", *c.previous);
        const auto event = makeEvent({.type = "m.room.pinned_events",
                                      .content = c.content,
                                      .sender = c.sender,
                                      .stateKey = QString(),
                                      .unsignedData = unsignedData});
        EXPECT_EQ(ChatMessageUtils::pinnedText(event, kMe, "Bob"), c.expected) << c.name;
    }
}

// An emote bubble reads as its sender doing it, in both bodies; a name that
// looks like markup stays text in the formatted one. Other messages are
// drawn as they came.
TEST(ChatMessageUtils, ShownContentPutsTheSenderBeforeAnEmote)
{
    const QJsonObject emote{{"msgtype", "m.emote"}, {"body", "waves"}};
    EXPECT_EQ(ChatMessageUtils::shownContent(emote, "Bob").value("body").toString(), "* Bob waves");
    // An emote that came without a formatted body must not gain one.
    EXPECT_FALSE(ChatMessageUtils::shownContent(emote, "Bob").contains("formatted_body"));

    const QJsonObject rich{{"msgtype", "m.emote"}, {"body", "waves"}, {"format", "org.matrix.custom.html"},
                           {"formatted_body", "<b>waves</b>"}};
    const QJsonObject shown = ChatMessageUtils::shownContent(rich, "<i>Eve</i>");
    // The name is escaped before it is joined to the HTML, while the sender's own markup in the
    // body is kept.
    EXPECT_EQ(shown.value("formatted_body").toString(), "* &lt;i&gt;Eve&lt;/i&gt; <b>waves</b>");
    // The plain body is not read as HTML, so escaping the name here would show the entities to the
    // reader.
    EXPECT_EQ(shown.value("body").toString(), "* <i>Eve</i> waves");

    // Equality of the whole object shows that neither the body nor another key was touched.
    for (const char *type : {"m.text", "m.notice"}) {
        const QJsonObject other{{"msgtype", type}, {"body", "waves"}};
        EXPECT_EQ(ChatMessageUtils::shownContent(other, "Bob"), other) << type;
    }
}

} // namespace
