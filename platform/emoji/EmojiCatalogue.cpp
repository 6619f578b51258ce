#include "EmojiCatalogue.h"

#include <QFile>

static void initEmojiCatalogueResource()
{
    Q_INIT_RESOURCE(emoji_catalogue);
}

namespace quelt::emoji {

QString categoryName(EmojiCategory category)
{
    switch (category) {
    case EmojiCategory::SmileysAndEmotion: return QStringLiteral("Smileys & Emotion");
    case EmojiCategory::PeopleAndBody: return QStringLiteral("People & Body");
    case EmojiCategory::AnimalsAndNature: return QStringLiteral("Animals & Nature");
    case EmojiCategory::FoodAndDrink: return QStringLiteral("Food & Drink");
    case EmojiCategory::TravelAndPlaces: return QStringLiteral("Travel & Places");
    case EmojiCategory::Activities: return QStringLiteral("Activities");
    case EmojiCategory::Objects: return QStringLiteral("Objects");
    case EmojiCategory::Symbols: return QStringLiteral("Symbols");
    case EmojiCategory::Flags: return QStringLiteral("Flags");
    }
    return {};
}

namespace {

// Splits a line at its tabs without copying.
std::vector<QByteArrayView> fields(QByteArrayView line)
{
    std::vector<QByteArrayView> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == '\t') {
            out.push_back(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

} // namespace

std::unique_ptr<EmojiCatalogue> EmojiCatalogue::parse(QByteArrayView data)
{
    qsizetype pos = 0;
    auto nextLine = [&data, &pos]() -> std::optional<QByteArrayView> {
        if (pos >= data.size())
            return std::nullopt;
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        const QByteArrayView line = data.sliced(pos, end - pos);
        pos = end + 1;
        return line;
    };

    const auto header = nextLine();
    if (!header)
        return nullptr;
    const auto head = fields(*header);
    if (head.size() != 3 || head[0] != "quelt-emoji")
        return nullptr;
    bool countOk = false;
    const int count = head[2].toByteArray().toInt(&countOk);
    if (!countOk || count < 0)
        return nullptr;

    std::unique_ptr<EmojiCatalogue> catalogue(new EmojiCatalogue);
    catalogue->m_version = QString::fromUtf8(head[1]);
    catalogue->m_entries.reserve(count);
    while (const auto line = nextLine()) {
        if (line->isEmpty())
            continue;
        const auto f = fields(*line);
        if (f.size() != 5 || f[0].isEmpty() || f[1].isEmpty() || f[2].size() != 1)
            return nullptr;
        const int category = f[2][0] - '0';
        if (category < 0 || category >= kEmojiCategoryCount)
            return nullptr;
        Emoji entry;
        entry.emoji = QString::fromUtf8(f[0]);
        entry.name = QString::fromUtf8(f[1]);
        entry.category = static_cast<EmojiCategory>(category);
        entry.subcategory = QString::fromUtf8(f[3]);
        if (!f[4].isEmpty())
            entry.shortNames = QString::fromUtf8(f[4]).split(QLatin1Char('|'));
        entry.shortName = entry.shortNames.value(0);
        catalogue->m_entries.push_back(std::move(entry));
    }
    if (static_cast<qsizetype>(catalogue->m_entries.size()) != count)
        return nullptr;
    catalogue->m_byName.reserve(count);
    for (const Emoji &entry : catalogue->m_entries) {
        if (catalogue->m_byName.contains(entry.name))
            return nullptr; // names are the entries' identity
        catalogue->m_byName.insert(entry.name, &entry);
    }
    return catalogue;
}

std::unique_ptr<EmojiCatalogue> EmojiCatalogue::loadBuiltIn()
{
    static const bool registered = [] {
        initEmojiCatalogueResource();
        return true;
    }();
    Q_UNUSED(registered);
    QFile file(QStringLiteral(":/quelt_emoji/emoji_catalogue.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // The resource is not compressed: map it rather than copy it.
    const uchar *mapped = file.map(0, file.size());
    if (mapped)
        return parse(QByteArrayView(reinterpret_cast<const char *>(mapped), file.size()));
    return parse(file.readAll());
}

const EmojiCatalogue &EmojiCatalogue::shared()
{
    static const std::unique_ptr<EmojiCatalogue> catalogue = [] {
        auto loaded = loadBuiltIn();
        // The data is generated and checked at build time; a catalogue that
        // cannot be read is a broken build.
        Q_ASSERT(loaded);
        if (!loaded)
            loaded = parse("quelt-emoji\t\t0\n");
        return loaded;
    }();
    return *catalogue;
}

} // namespace quelt::emoji
