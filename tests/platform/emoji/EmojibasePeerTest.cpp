// An independent emoji data set of the same Unicode version (npm
// emojibase-data, installed by scripts/setup.sh into tests/peers/emoji)
// agrees with the built-in catalogue on the groups and names of the entries
// both hold.
#include "EmojiCatalogue.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quelt::emoji;

namespace {

QString withoutVariationSelectors(QString sequence) { return sequence.remove(QChar(0xFE0F)); }

TEST(EmojibasePeer, AgreesOnGroupsAndNamesOfTheCommonEntries)
{
    QFile file(QStringLiteral(QUELT_EMOJI_PEERS "/node_modules/emojibase-data/en/data.json"));
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the emoji peer is missing (npm ci in tests/peers/emoji)";
    const QJsonArray peer = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_FALSE(peer.isEmpty());

    // The peer numbers the Unicode groups with Component as 2.
    const QHash<int, EmojiCategory> groups{
        {0, EmojiCategory::SmileysAndEmotion}, {1, EmojiCategory::PeopleAndBody}, {3, EmojiCategory::AnimalsAndNature},
        {4, EmojiCategory::FoodAndDrink},      {5, EmojiCategory::TravelAndPlaces}, {6, EmojiCategory::Activities},
        {7, EmojiCategory::Objects},           {8, EmojiCategory::Symbols},       {9, EmojiCategory::Flags},
    };
    // Names the peer took from a later CLDR than the Unicode data.
    const QHash<QString, QString> renamed{{QStringLiteral("flag: Turkey"), QStringLiteral("flag: Türkiye")}};

    QHash<QString, QJsonObject> bySequence;
    for (const QJsonValue &value : peer) {
        const QJsonObject entry = value.toObject();
        bySequence.insert(withoutVariationSelectors(entry.value(QStringLiteral("emoji")).toString()), entry);
    }
    int common = 0;
    for (const Emoji &entry : EmojiCatalogue::shared().entries()) {
        const auto found = bySequence.constFind(withoutVariationSelectors(entry.emoji));
        if (found == bySequence.constEnd())
            continue;
        ++common;
        const int group = found->value(QStringLiteral("group")).toInt(-1);
        EXPECT_EQ(groups.value(group, EmojiCategory(-1)), entry.category) << entry.name.toStdString();
        EXPECT_EQ(found->value(QStringLiteral("label")).toString(), renamed.value(entry.name, entry.name));
    }
    // Both hold the whole of Emoji 15: every entry of ours is common.
    EXPECT_EQ(common, static_cast<int>(EmojiCatalogue::shared().entries().size()));
}

} // namespace
