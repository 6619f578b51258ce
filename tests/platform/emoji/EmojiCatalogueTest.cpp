// The catalogue built into the program: the pinned Unicode data gives a
// known catalogue, entries keep their exact names, and data that is not in
// the generated format is refused rather than half read.
#include "EmojiCatalogue.h"

#include <gtest/gtest.h>

#include <QSet>

#include <map>

using namespace quelt::emoji;

namespace {

TEST(EmojiCatalogue, BuiltInDataIsThePinnedUnicodeVersionWithItsCounts)
{
    const EmojiCatalogue &catalogue = EmojiCatalogue::shared();
    // Unicode emoji 15.0, fully-qualified, without the Component group and
    // without skin-tone variants.
    EXPECT_EQ(catalogue.version(), QStringLiteral("15.0"));
    ASSERT_EQ(catalogue.entries().size(), 1870u);
    const std::map<EmojiCategory, int> expected{
        {EmojiCategory::SmileysAndEmotion, 166}, {EmojiCategory::PeopleAndBody, 363},
        {EmojiCategory::AnimalsAndNature, 152},  {EmojiCategory::FoodAndDrink, 133},
        {EmojiCategory::TravelAndPlaces, 218},   {EmojiCategory::Activities, 85},
        {EmojiCategory::Objects, 261},           {EmojiCategory::Symbols, 223},
        {EmojiCategory::Flags, 269},
    };
    std::map<EmojiCategory, int> counted;
    int lastCategory = 0;
    for (const Emoji &entry : catalogue.entries()) {
        ++counted[entry.category];
        // Unicode's order keeps the categories together, in picker order.
        EXPECT_GE(static_cast<int>(entry.category), lastCategory) << entry.name.toStdString();
        lastCategory = static_cast<int>(entry.category);
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(catalogue.entries().front().name, QStringLiteral("grinning face"));
    EXPECT_EQ(catalogue.entries().back().name, QStringLiteral("flag: Wales"));
}

TEST(EmojiCatalogue, EntriesCarryTheirDataAndAreFoundByExactName)
{
    struct Case {
        const char *name;
        const char16_t *emoji;
        EmojiCategory category;
        const char *subcategory;
        const char *shortName;
        const char *keyword; // one CLDR keyword among the short names
    };
    const Case cases[] = {
        {"grinning face", u"\U0001F600", EmojiCategory::SmileysAndEmotion, "face-smiling", "grinning_face", "grin"},
        {"OK hand", u"\U0001F44C", EmojiCategory::PeopleAndBody, "hand-fingers-partial", "ok_hand", "OK"},
        {"flag: Germany", u"\U0001F1E9\U0001F1EA", EmojiCategory::Flags, "country-flag", "flag_germany", "flag"},
        {"keycap: 1", u"1\uFE0F\u20E3", EmojiCategory::Symbols, "keycap", "keycap_1", "keycap"},
        {"family: man, woman, girl", u"\U0001F468\u200D\U0001F469\u200D\U0001F467", EmojiCategory::PeopleAndBody,
         "family", "family_man_woman_girl", "girl"},
        // New in Emoji 15, younger than the CLDR annotations: named all the same.
        {"shaking face", u"\U0001FAE8", EmojiCategory::SmileysAndEmotion, "face-neutral-skeptical", "shaking_face",
         "shaking_face"},
    };
    const EmojiCatalogue &catalogue = EmojiCatalogue::shared();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Emoji *entry = catalogue.byName(QString::fromUtf8(c.name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->emoji, QString::fromUtf16(c.emoji));
        EXPECT_EQ(entry->category, c.category);
        EXPECT_EQ(entry->subcategory, QString::fromUtf8(c.subcategory));
        EXPECT_EQ(entry->shortName, QString::fromUtf8(c.shortName));
        EXPECT_TRUE(entry->shortNames.contains(QString::fromUtf8(c.keyword))) << entry->shortNames.join('|').toStdString();
    }
    // The name is the identity, capitals included.
    EXPECT_EQ(catalogue.byName(QStringLiteral("flag: germany")), nullptr);
    EXPECT_EQ(catalogue.byName(QStringLiteral("ok hand")), nullptr);
}

TEST(EmojiCatalogue, NamesAndSequencesAreUniqueAndNoSkinToneVariantIsListed)
{
    QSet<QString> names, sequences;
    for (const Emoji &entry : EmojiCatalogue::shared().entries()) {
        EXPECT_FALSE(names.contains(entry.name)) << entry.name.toStdString();
        EXPECT_FALSE(sequences.contains(entry.emoji)) << entry.name.toStdString();
        names.insert(entry.name);
        sequences.insert(entry.emoji);
        for (char32_t c : entry.emoji.toUcs4())
            EXPECT_FALSE(c >= 0x1F3FB && c <= 0x1F3FF) << entry.name.toStdString();
    }
}

TEST(EmojiCatalogue, DataNotInTheGeneratedFormatIsRefused)
{
    struct Case {
        const char *what;
        QByteArray data;
        bool readable;
    };
    const Case cases[] = {
        {"two entries", "quelt-emoji\t15.0\t2\n\xF0\x9F\x98\x80\tgrinning face\t0\tface-smiling\tgrin|face\n"
                        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\tflag: Germany\t8\tcountry-flag\tflag\n", true},
        {"no header", "\xF0\x9F\x98\x80\tgrinning face\t0\tface-smiling\tgrin\n", false},
        {"empty", "", false},
        {"fewer entries than the header says", "quelt-emoji\t15.0\t2\n\xF0\x9F\x98\x80\tgrinning face\t0\tx\tgrin\n", false},
        {"a category out of range", "quelt-emoji\t15.0\t1\n\xF0\x9F\x98\x80\tgrinning face\t9\tx\tgrin\n", false},
        {"a missing field", "quelt-emoji\t15.0\t1\n\xF0\x9F\x98\x80\tgrinning face\t0\tgrin\n", false},
        {"an empty name", "quelt-emoji\t15.0\t1\n\xF0\x9F\x98\x80\t\t0\tx\tgrin\n", false},
        {"a name twice", "quelt-emoji\t15.0\t2\n\xF0\x9F\x98\x80\tsmile\t0\tx\ta\n\xF0\x9F\x98\x83\tsmile\t0\tx\tb\n",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto catalogue = EmojiCatalogue::parse(c.data);
        EXPECT_EQ(catalogue != nullptr, c.readable);
    }
    const auto two = EmojiCatalogue::parse(cases[0].data);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->byName(QStringLiteral("flag: Germany"))->category, EmojiCategory::Flags);
    EXPECT_EQ(two->byName(QStringLiteral("grinning face"))->shortNames, QStringList({"grin", "face"}));
}

} // namespace
