// The emoji catalogue generator as the build runs it, on small fixtures: it
// keeps the fully-qualified entries without skin tones or components, names
// them as the Unicode data does, and stops the build on data it cannot trust.
#include "EmojiCatalogue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt::emoji;

namespace {

QString fixture(const QString &name) { return QStringLiteral(QUELT_EMOJIGEN_FIXTURES "/") + name; }

struct GeneratorRun {
    int exitCode = -1;
    QString errors;
    QByteArray catalogue;
    QByteArray header;
};

GeneratorRun generate(const QString &emojiTest, const QString &expectVersion = QStringLiteral("15.0"))
{
    QTemporaryDir out;
    QProcess process;
    process.start(QStringLiteral(QUELT_EMOJIGEN_PYTHON),
                  {QStringLiteral(QUELT_EMOJIGEN_SCRIPT), "--emoji-test", fixture(emojiTest), "--emoji-data",
                   fixture("emoji-data.txt"), "--annotations", fixture("annotations.xml"), "--annotations",
                   fixture("derived.xml"), "--cldr-dtd", fixture("ldml.dtd"), "--expect-emoji-version",
                   expectVersion, "--expect-cldr-version", "41", "--out-dir", out.path()});
    GeneratorRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    QFile catalogue(QDir(out.path()).filePath("emoji_catalogue.txt"));
    if (catalogue.open(QIODevice::ReadOnly))
        run.catalogue = catalogue.readAll();
    QFile header(QDir(out.path()).filePath("EmojiGenerated.h"));
    if (header.open(QIODevice::ReadOnly))
        run.header = header.readAll();
    return run;
}

TEST(Emojigen, KeepsFullyQualifiedEntriesWithTheirNamesAndKeywords)
{
    const GeneratorRun run = generate("emoji-test.txt");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const auto catalogue = EmojiCatalogue::parse(run.catalogue);
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->version(), "15.0");

    QStringList names;
    for (const Emoji &entry : catalogue->entries())
        names << entry.name;
    // No unqualified form, no skin-tone variant, no component.
    EXPECT_EQ(names, QStringList({"grinning face", "smiling face", "shaking face", "OK hand", "flag: Germany"}));

    const struct {
        const char *name;
        QStringList shortNames;
        EmojiCategory category;
    } cases[] = {
        {"grinning face", {"grinning_face", "face", "grin", "grinning face"}, EmojiCategory::SmileysAndEmotion},
        // Annotated without the variation selector that the entry carries.
        {"smiling face", {"smiling_face", "face", "outlined", "relaxed", "smile", "smiling face"},
         EmojiCategory::SmileysAndEmotion},
        {"shaking face", {"shaking_face"}, EmojiCategory::SmileysAndEmotion}, // no annotation yet
        {"OK hand", {"ok_hand", "hand", "OK"}, EmojiCategory::PeopleAndBody},
        {"flag: Germany", {"flag_germany", "flag"}, EmojiCategory::Flags}, // from the derived annotations
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Emoji *entry = catalogue->byName(QString::fromUtf8(c.name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->shortNames, c.shortNames);
        EXPECT_EQ(entry->category, c.category);
    }
    EXPECT_EQ(catalogue->byName("smiling face")->emoji, QString::fromUtf16(u"\u263A\uFE0F"));

    // The Emoji property ranges, merged; other properties are not taken.
    EXPECT_TRUE(run.header.contains("{0x1F600, 0x1F610}")) << run.header.toStdString();
    EXPECT_TRUE(run.header.contains("{0x263A, 0x263A}"));
    EXPECT_EQ(run.header.count("0x263A"), 2);
    EXPECT_TRUE(run.header.contains("kEntryCount = 5;"));
}

TEST(Emojigen, DataItCannotTrustStopsTheBuildNamingTheFile)
{
    const struct {
        const char *what;
        const char *emojiTest;
        const char *expectVersion;
        const char *message;
    } cases[] = {
        {"another Unicode version than pinned", "emoji-test-14.txt", "15.0", "emoji-test-14.txt: emoji data 14.0, expected 15.0"},
        {"a pin the data does not have", "emoji-test.txt", "16.0", "emoji-test.txt: emoji data 15.0, expected 16.0"},
        {"an unknown group", "emoji-test-unknown-group.txt", "15.0", "unknown group \"Gadgets\""},
        {"an unreadable entry", "emoji-test-unreadable.txt", "15.0", "emoji-test-unreadable.txt: line 7: unreadable entry"},
        {"a missing file", "absent.txt", "15.0", "absent.txt: cannot read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const GeneratorRun run = generate(QString::fromUtf8(c.emojiTest), QString::fromUtf8(c.expectVersion));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message))) << run.errors.toStdString();
        EXPECT_TRUE(run.catalogue.isEmpty()) << "nothing written";
    }
}

} // namespace
