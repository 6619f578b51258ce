// The seed screens' word checks, whole-phrase paste and secret clipboard,
// against the word list of an independent BIP-39 implementation.

#include "NodePeer.h"
#include "SecretClipboard.h"
#include "SeedWords.h"
#include "WalletCreateRepository.h"

#include <Await.h>
#include <Bip39.h>
#include <FakeClock.h>
#include <KestromCore.h>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMimeData>
#include <QTest>

using namespace quelt;
using namespace quelt::wallet;

namespace {

// The order matters to the tests below, which replace entries by index: 0 is "draw", 4 is "shoot"
// and 11 is "opinion".
const QStringList Phrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');

// One pasted text and whether it must be taken; `name` is what a failed check prints.
struct PasteCase {
    const char *name;
    QString text;
    bool accepted;
};

TEST(SeedWords, PastedTextsGiveTwelveLowerCaseWordsOrNothing)
{
    const QString joined = Phrase.join(u' ');
    // A run of white space counts as one separator, but a comma must stand alone: "draw,motion"
    // passes and "draw, motion" does not. Nothing may stand before the first word or after the
    // last. The binary sample gives its length of 4 because it starts with a zero byte, which
    // would otherwise end the string at once.
    const std::vector<PasteCase> cases{
        {"single blanks", joined, true},
        {"runs of blanks and new lines", Phrase.join(QStringLiteral("  \n\t ")), true},
        {"single commas", Phrase.join(u','), true},
        {"single semicolons", Phrase.join(u';'), true},
        {"bars, colons and points", Phrase.join(u'|'), true},
        {"capitals", joined.toUpper(), true},
        {"comma and blank", Phrase.join(QStringLiteral(", ")), false},
        {"leading separator", u',' + joined, false},
        {"trailing separator", joined + u'.', false},
        {"leading blank", u' ' + joined, false},
        {"eleven words", Phrase.mid(0, 11).join(u' '), false},
        {"thirteen words", (Phrase + QStringList{QStringLiteral("abandon")}).join(u' '), false},
        {"one unknown word", QString(joined).replace(QStringLiteral("sunny"), QStringLiteral("sunnyx")), false},
        {"a word of another list", QString(joined).replace(QStringLiteral("draw"), QStringLiteral("abeille")), false},
        {"Cyrillic look-alike", QString(joined).replace(QStringLiteral("opinion"), QStringLiteral("оpinion")), false},
        {"empty", QString(), false},
        {"binary", QString::fromLatin1(QByteArray("\x00\x01\xff\xfe", 4)), false},
        {"over the size limit", joined + QString(SeedWords::MaxPasteLength, u' '), false},
    };
    for (const auto &c : cases) {
        const auto words = SeedWords::parsePasted(c.text);
        EXPECT_EQ(words.has_value(), c.accepted) << c.name;
        // The words are compared just when a phrase was both given and expected. This keeps an
        // empty result from being dereferenced and reports a wrongly accepted text once.
        if (words && c.accepted) {
            EXPECT_EQ(*words, Phrase) << c.name;
        }
    }
}

TEST(SeedWords, WordsAreCheckedAsTypedAndSuggestionsStopAtTheWord)
{
    // The check is exact: a capital, a blank on either side, a final point or a mere beginning
    // such as "aband" makes a word invalid. Trimming is left to the caller.
    const std::vector<std::pair<QString, bool>> words{
        {"abandon", true}, {"zoo", true}, {"Abandon", false}, {"abandon ", false},
        {" abandon", false}, {"", false}, {"aband", false}, {"abandon.", false}};
    for (const auto &[word, valid] : words)
        EXPECT_EQ(SeedWords::isValid(word), valid) << word.toStdString();

    // An empty field suggests nothing, though every word would fit an empty beginning.
    EXPECT_TRUE(SeedWords::suggestions(QString()).isEmpty());
    EXPECT_EQ(SeedWords::suggestions(QStringLiteral("aban")), QStringList{QStringLiteral("abandon")});
    // The word itself as the only fit: nothing left to suggest.
    EXPECT_TRUE(SeedWords::suggestions(QStringLiteral("abandon")).isEmpty());
    // "act" is a word and the start of others: all of them are offered.
    EXPECT_EQ(SeedWords::suggestions(QStringLiteral("act")),
              (QStringList{"act", "action", "actor", "actress", "actual"}));
    EXPECT_TRUE(SeedWords::suggestions(QStringLiteral("qz")).isEmpty());

    // Three different faults, an empty entry, a capital and a trailing blank, must be reported by
    // zero-based index in ascending order.
    QStringList typed = Phrase;
    typed[0] = QString();
    typed[4] = QStringLiteral("Shoot");
    typed[11] = QStringLiteral("opinion ");
    EXPECT_EQ(SeedWords::invalidIndexes(typed), (QList<int>{0, 4, 11}));
}

TEST(SeedWords, WordListAndGeneratedPhrasesAgreeWithScureBip39)
{
    kestrom::KestromCore core;
    WalletCreateRepository repository(core);
    QStringList phrases;
    for (int i = 0; i < 3; ++i) {
        // Phrases come from the real repository, so each run checks three new ones, first against
        // our own list and then by the Node script.
        const QStringList words = test::await(repository.generateSeed());
        ASSERT_EQ(words.size(), SeedWords::WordCount);
        for (const QString &word : words)
            EXPECT_TRUE(SeedWords::isValid(word)) << word.toStdString();
        phrases << words.join(u' ');
    }
    const QJsonObject answer = test::runNodeScript(QStringLiteral(QUELT_CRYPTO_PEER_DIR "/check-seed-words.mjs"), phrases);
    // The script reports its own trouble as an "error" entry. Stopping here shows that text
    // instead of a misleading list mismatch.
    ASSERT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
    const QJsonArray peerList = answer.value("wordlist").toArray();
    // This WordCount is the length of the whole word list, unlike SeedWords::WordCount above,
    // which is the length of a phrase.
    ASSERT_EQ(peerList.size(), crypto::Bip39::WordCount);
    for (int i = 0; i < peerList.size(); ++i) {
        const QString word = peerList.at(i).toString();
        // Each entry is converted with its explicit size, so no terminating zero is relied on.
        // Comparing by index checks the order as well as the content, and the assertion stops at
        // the first difference instead of reporting every later word.
        ASSERT_EQ(QString::fromLatin1(crypto::Bip39::wordList()[std::size_t(i)].data(),
                                      qsizetype(crypto::Bip39::wordList()[std::size_t(i)].size())),
                  word)
            << i;
        ASSERT_TRUE(SeedWords::isValid(word)) << word.toStdString();
    }
    for (const QJsonValue &valid : answer.value("valid").toArray())
        EXPECT_TRUE(valid.toBool());
}

// The clipboard belongs to the whole process, so each test starts from a known text and leaves
// nothing for the next one.
class SecretClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { board()->setText(QStringLiteral("before")); }
    void TearDown() override { board()->clear(); }
    static QClipboard *board() { return QGuiApplication::clipboard(); }
    // As a fixture member the clock outlives each SecretClipboard made in a test body.
    FakeClock clock;
};

TEST_F(SecretClipboardTest, ACopiedPhraseIsMarkedSecretAndWipedAfterAMinuteUnlessReplaced)
{
    SecretClipboard clipboard(clock);
    const QString phrase = Phrase.join(u' ');
    clipboard.copySecret(phrase);
    ASSERT_EQ(board()->text(), phrase);
    // This is the mark by which KDE's clipboard manager knows a secret and keeps it out of its
    // history.
    EXPECT_EQ(board()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

    // One millisecond short and then the last one: the two steps pin the wipe to exactly
    // wipeAfter.
    clock.advance(SecretClipboard::wipeAfter - std::chrono::milliseconds(1));
    EXPECT_EQ(board()->text(), phrase);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(board()->text().isEmpty());

    // Something the user copied since is left alone.
    clipboard.copySecret(phrase);
    // The clipboard no longer holds the copied phrase when the wipe falls due, so the wipe must
    // leave it as it is.
    board()->setText(QStringLiteral("a note"));
    clock.advance(SecretClipboard::wipeAfter);
    EXPECT_EQ(board()->text(), QStringLiteral("a note"));
}

TEST_F(SecretClipboardTest, ReadsAreLimitedAndAPastedPhraseIsWipedLater)
{
    SecretClipboard clipboard(clock);
    board()->setText(QString(5000, u'a'));
    // A text over the limit gives an empty result, not its first part.
    EXPECT_TRUE(clipboard.readText(SeedWords::MaxPasteLength).isEmpty());
    const QString phrase = Phrase.join(u',');
    board()->setText(phrase);
    EXPECT_EQ(clipboard.readText(SeedWords::MaxPasteLength), phrase);
    // The phrase was put on the clipboard from outside, so the wipe is asked for separately, with
    // the text that was read.
    clipboard.wipeLater(phrase);
    clock.advance(SecretClipboard::wipeAfter);
    EXPECT_TRUE(board()->text().isEmpty());
}

TEST_F(SecretClipboardTest, AWipeStillDueOutlivesTheClipboardObject)
{
    const QString phrase = Phrase.join(u' ');
    {
        SecretClipboard clipboard(clock);
        clipboard.copySecret(phrase);
        // This leaves 20 ms of the wipe time when the object is destroyed at the end of the block.
        clock.advance(SecretClipboard::wipeAfter - std::chrono::milliseconds(20));
    }
    // Destroying the object must not wipe at once, so the phrase is still there.
    EXPECT_EQ(board()->text(), phrase);
    // The rest of the minute runs on the system clock.
    QTest::qWait(200);
    EXPECT_TRUE(board()->text().isEmpty());
}

} // namespace
