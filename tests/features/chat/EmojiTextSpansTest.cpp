// The split of texts into plain and emoji runs, the rich text drawn from it,
// and the emoji sequences the composer records as recent.
#include "EmojiCatalogue.h"
#include "EmojiTextSpans.h"

#include <gtest/gtest.h>

#include <random>

#include <ostream>

using namespace quelt;

namespace quelt {
void PrintTo(const EmojiTextSpan &span, std::ostream *os)
{
    *os << (span.emoji ? "emoji(" : "plain(") << span.text.toStdString() << ")";
}
} // namespace quelt

namespace {

const QString family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");
const QString keycapOne = QString::fromUtf16(u"1\uFE0F\u20E3");
const QString thumbsUp = QString::fromUtf16(u"\U0001F44D");
const QString grin = QString::fromUtf16(u"\U0001F600");
const QString germany = QString::fromUtf16(u"\U0001F1E9\U0001F1EA");
const QString france = QString::fromUtf16(u"\U0001F1EB\U0001F1F7");
const QString england = QString::fromUtf16(u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F");
const QString heartRed = QString::fromUtf16(u"\u2764\uFE0F");
const QString shaking = QString::fromUtf16(u"\U0001FAE8"); // Emoji 15

EmojiTextSpan plain(const QString &text) { return {text, false}; }
EmojiTextSpan emoji(const QString &text) { return {text, true}; }

struct SpanCase {
    const char *what;
    QString text;
    QList<EmojiTextSpan> spans;
};

TEST(EmojiTextSpans, SplitTextsIntoPlainAndEmojiRuns)
{
    const SpanCase cases[] = {
        {"a letter, a joined family, a letter", "a" + family + "b", {plain("a"), emoji(family), plain("b")}},
        {"a keycap one, then the digit two", keycapOne + "2", {emoji(keycapOne), plain("2")}},
        {"plain text only", "hello, world", {plain("hello, world")}},
        {"nothing", "", {}},
        {"digits, # and * stay plain", "call #5 at 10*2", {plain("call #5 at 10*2")}},
        {"consecutive emojis form one run", grin + thumbsUp + heartRed, {emoji(grin + thumbsUp + heartRed)}},
        {"emojis apart form runs apart", grin + " hi " + thumbsUp, {emoji(grin), plain(" hi "), emoji(thumbsUp)}},
        {"an emoji right after a lone digit", "1" + grin, {plain("1"), emoji(grin)}},
        {"a flag", "go " + germany + "!", {plain("go "), emoji(germany), plain("!")}},
        {"a subdivision flag with its tags", england + "x", {emoji(england), plain("x")}},
        {"an emoji newer than the regex library's tables", "so " + shaking, {plain("so "), emoji(shaking)}},
        {"a keycap between letters", "a" + keycapOne + "b", {plain("a"), emoji(keycapOne), plain("b")}},
        {"a lone surrogate is plain text", QString(QChar(0xD83D)) + "a" + grin,
         {plain(QString(QChar(0xD83D)) + "a"), emoji(grin)}},
    };
    for (const SpanCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(getFormattedEmojisTextSpans(c.text), c.spans);
    }
}

TEST(EmojiTextSpans, EveryCatalogueEmojiIsOneEmojiRunAndOneSequence)
{
    for (const emoji::Emoji &entry : emoji::EmojiCatalogue::shared().entries()) {
        const QList<EmojiTextSpan> spans = getFormattedEmojisTextSpans("x" + entry.emoji + "y");
        ASSERT_EQ(spans.size(), 3) << entry.name.toStdString();
        EXPECT_EQ(spans[1], emoji(entry.emoji)) << entry.name.toStdString();
        EXPECT_EQ(emojiSequences("x " + entry.emoji + " y"), QStringList{entry.emoji}) << entry.name.toStdString();
    }
}

TEST(EmojiTextSpans, RichTextEscapesPlainRunsAndSetsTheEmojiFonts)
{
    const QString keep = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    const QString html = emojiRichText("<b>" + grin + "</b> &  a\nb");
    EXPECT_EQ(html, keep + QStringLiteral("&lt;b&gt;<span style=\"font-family:'Segoe UI Emoji','Apple Color Emoji',"
                                          "'Noto Color Emoji'\">")
                        + grin + QStringLiteral("</span>&lt;/b&gt; &amp;  a<br/>b</span>"));
    EXPECT_EQ(emojiRichText(QStringLiteral("<script>")), keep + QStringLiteral("&lt;script&gt;</span>"));

    const EmojiTextStyle style = getEmojiTextStyle(14.0);
    EXPECT_EQ(style.fontSize, 14.0);
    EXPECT_EQ(style.fontFamily, QStringLiteral("Segoe UI Emoji"));
    EXPECT_EQ(style.fontFamilyFallback, QStringList({"Apple Color Emoji", "Noto Color Emoji", "Segoe UI Emoji"}));
}

TEST(EmojiTextSpans, SequencesOfATextAsTheCatalogueNamesThem)
{
    const struct {
        const char *what;
        QString text;
        QStringList sequences;
    } cases[] = {
        {"a thumbs-up and a family", thumbsUp + " " + family, {thumbsUp, family}},
        {"no emoji", "plain 123 #*", {}},
        {"repeats are kept", grin + "a" + grin, {grin, grin}},
        {"adjacent emojis are apart", grin + thumbsUp, {grin, thumbsUp}},
        {"a variation selector belongs to the emoji before it", heartRed + grin, {heartRed, grin}},
        {"two flags in a row", germany + france, {germany, france}},
        {"a keycap and a lone digit", keycapOne + "2", {keycapOne}},
        {"a subdivision flag", england + grin, {england, grin}},
        {"a stray joiner", QString(QChar(0x200D)) + grin, {grin}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(emojiSequences(c.text), c.sequences);
    }
}

TEST(EmojiTextSpans, AnyTextSplitsIntoAlternatingRunsThatGiveItBack)
{
    // Texts mixing what the split must tell apart, lone surrogates included.
    const QStringList alphabet{"a", " ", "\n", "1", "#", "*", QString(QChar(0xFE0F)), QString(QChar(0x20E3)),
                               QString(QChar(0x200D)), grin, thumbsUp, shaking, QString::fromUtf16(u"\U0001F1E9"),
                               QString::fromUtf16(u"\U000E0067"), QString(QChar(0xD83D)), QString(QChar(0xDE00)),
                               QString::fromUtf16(u"\u00E9"), QString::fromUtf16(u"\u2764")};
    std::mt19937 random(20261217);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i)
            text += alphabet[static_cast<int>(random() % alphabet.size())];
        SCOPED_TRACE(text.toStdString());
        const QList<EmojiTextSpan> spans = getFormattedEmojisTextSpans(text);
        QString joined;
        for (qsizetype i = 0; i < spans.size(); ++i) {
            EXPECT_FALSE(spans[i].text.isEmpty());
            if (i > 0) {
                EXPECT_NE(spans[i].emoji, spans[i - 1].emoji) << "runs alternate";
            }
            joined += spans[i].text;
        }
        EXPECT_EQ(joined, text);
        // Sequences come out of the emoji runs, in text order.
        qsizetype from = 0;
        for (const QString &sequence : emojiSequences(text)) {
            const qsizetype at = text.indexOf(sequence, from);
            ASSERT_GE(at, 0) << sequence.toStdString();
            from = at + sequence.size();
        }
    }
}

} // namespace
