#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace quelt::emoji {

// The nine categories of the catalogue, in the order pickers show them.
enum class EmojiCategory {
    SmileysAndEmotion,
    PeopleAndBody,
    AnimalsAndNature,
    FoodAndDrink,
    TravelAndPlaces,
    Activities,
    Objects,
    Symbols,
    Flags,
};
inline constexpr int kEmojiCategoryCount = 9;
inline constexpr std::array<EmojiCategory, kEmojiCategoryCount> kEmojiCategories{
    EmojiCategory::SmileysAndEmotion, EmojiCategory::PeopleAndBody, EmojiCategory::AnimalsAndNature,
    EmojiCategory::FoodAndDrink,      EmojiCategory::TravelAndPlaces, EmojiCategory::Activities,
    EmojiCategory::Objects,           EmojiCategory::Symbols,       EmojiCategory::Flags,
};

// The Unicode group name of a category, e.g. "Smileys & Emotion".
QString categoryName(EmojiCategory category);

// One catalogue entry. The name is the entry's identity: the Unicode name of
// the emoji as the emoji data writes it, capitals included ("flag: Germany",
// "OK hand").
struct Emoji {
    QString emoji;       // the character sequence, fully qualified
    QString name;
    QString shortName;   // the name in small letters with "_" between words
    QStringList shortNames; // the short name, then the CLDR keywords
    EmojiCategory category = EmojiCategory::SmileysAndEmotion;
    QString subcategory; // the Unicode subgroup, e.g. "face-smiling"
};

// The Unicode emoji catalogue: every fully-qualified emoji without skin-tone
// variants, in Unicode's order. Immutable once built, so one instance can be
// read from any thread; entries keep their addresses for the catalogue's life.
class EmojiCatalogue {
public:
    // The catalogue built into the program, read on first use and kept for
    // the life of the process.
    static const EmojiCatalogue &shared();

    // A new catalogue from the built-in data (what shared() does once).
    static std::unique_ptr<EmojiCatalogue> loadBuiltIn();

    // A catalogue from data in the generated format: a header line
    // "quelt-emoji TAB version TAB count", then one entry per line:
    // sequence TAB name TAB category number TAB subgroup TAB keywords
    // separated by "|". Nothing when the data is not in that format or an
    // entry is unreadable.
    static std::unique_ptr<EmojiCatalogue> parse(QByteArrayView data);

    const std::vector<Emoji> &entries() const { return m_entries; }
    // The Unicode emoji version of the data, e.g. "15.0".
    const QString &version() const { return m_version; }

    // The entry of that exact name (capitals count), or null.
    const Emoji *byName(const QString &name) const { return m_byName.value(name, nullptr); }

private:
    EmojiCatalogue() = default;

    QString m_version;
    std::vector<Emoji> m_entries;
    QHash<QString, const Emoji *> m_byName;
};

} // namespace quelt::emoji
