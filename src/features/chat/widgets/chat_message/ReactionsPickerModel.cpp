/*
 * Turns the provider's reactions into a quick list of characters and a list of sections placed for
 * a scrolling grid. A new query or a change at the provider replaces `m_data`, and `rebuild`
 * derives the sections from it for the current width. `pick` writes only to the provider; the
 * lists here follow when it emits `changed`.
 */
#include "ReactionsPickerModel.h"

#include "S.h"

#include <Resolver.h>
#include <ViewModelFactories.h>

#include <QSettings>

namespace quelt {

void EmojiCharactersModel::setCharacters(QStringList characters)
{
    // An unchanged list causes no reset, which would make views build their rows again.
    if (characters == m_characters)
        return;
    beginResetModel();
    m_characters = std::move(characters);
    endResetModel();
}

int EmojiCharactersModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no rows beneath it.
    return parent.isValid() ? 0 : int(m_characters.size());
}

QVariant EmojiCharactersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_characters.size() || role != Qt::UserRole)
        return {};
    return m_characters[index.row()];
}

QHash<int, QByteArray> EmojiCharactersModel::roleNames() const { return {{Qt::UserRole, "emoji"}}; }

ReactionsPickerModel::ReactionsPickerModel(std::shared_ptr<ReactionsProvider> provider, QObject *parent)
    : QObject(parent), m_provider(std::move(provider))
{
    if (m_provider) {
        m_data = m_provider->reactionsData();
        refreshQuick();
        // With `this` as the context object the connection ends with the model, though the
        // provider may live on.
        connect(m_provider.get(), &ReactionsProvider::changed, this, [this] {
            // Refreshed before the signal, so whoever reads the quick list on it gets the new
            // order.
            refreshQuick();
            emit quickReactionsChanged();
            // The recent section shows the new order at once.
            m_data = m_provider->search(m_query);
            rebuild();
        });
    }
    // Runs without a provider too and then leaves the sections empty.
    rebuild();
}

void ReactionsPickerModel::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        return std::make_unique<ReactionsPickerModel>(resolver.resolveOrNull<ReactionsProvider>());
    });
}

// Needs a provider; both callers run only when there is one.
void ReactionsPickerModel::refreshQuick()
{
    QStringList out;
    const auto &list = m_provider->reactionsList();
    out.reserve(list.size());
    for (const auto *entry : list)
        out << entry->emoji;
    m_quick.setCharacters(std::move(out));
}

void ReactionsPickerModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    // Query, data and sections are all in place before `queryChanged` goes out, so a reader on
    // that signal sees matching state.
    m_query = query;
    if (m_provider)
        m_data = m_provider->search(query);
    rebuild();
    emit queryChanged();
}

void ReactionsPickerModel::setGridWidth(double width)
{
    if (width == m_width)
        return;
    // Set before `rebuild`, which takes its column count from this width.
    m_width = width;
    rebuild();
    emit gridWidthChanged();
}

// Offsets are computed again on every change of the data, not only when
// the number of sections changes: a search keeps the sections but changes
// how many rows each one takes.
void ReactionsPickerModel::rebuild()
{
    const int cols = columns();
    QList<qsizetype> counts;
    counts.reserve(m_data.categories.size());
    for (const auto &section : m_data.categories)
        counts << section.emojis.size();
    // Having no recent reactions is passed as nullopt, not as a section with zero rows.
    const std::optional<qsizetype> recent =
        m_data.recent.isEmpty() ? std::nullopt : std::optional<qsizetype>(m_data.recent.size());
    // Holds the offsets of the categories alone, in their order; the recent section has no entry
    // here and sits at 0.
    const QList<double> offsets = EmojiGridLayout::offsets(recent, counts, cols);

    const auto characters = [](const EmojiList &list) {
        QStringList out;
        out.reserve(list.size());
        for (const auto *entry : list)
            out << entry->emoji;
        return out;
    };
    QVariantList sections;
    sections.reserve(m_data.categories.size() + 1);
    if (recent) {
        sections << QVariantMap{{QStringLiteral("name"), S().recent()},
                                {QStringLiteral("recent"), true},
                                {QStringLiteral("category"), -1},
                                {QStringLiteral("emojis"), characters(m_data.recent)},
                                {QStringLiteral("offset"), 0.0},
                                {QStringLiteral("height"), EmojiGridLayout::sectionHeight(*recent, cols)}};
    }
    for (qsizetype i = 0; i < m_data.categories.size(); ++i) {
        const auto &section = m_data.categories[i];
        sections << QVariantMap{{QStringLiteral("name"), emoji::categoryName(section.category)},
                                {QStringLiteral("recent"), false},
                                {QStringLiteral("category"), int(section.category)},
                                {QStringLiteral("emojis"), characters(section.emojis)},
                                {QStringLiteral("offset"), offsets[i]},
                                {QStringLiteral("height"), EmojiGridLayout::sectionHeight(counts[i], cols)}};
    }
    m_sections = std::move(sections);
    emit sectionsChanged();
}

// Looks up the position among the category sections only, then shifts the result past the recent
// section. With a recent section, a layout result of 1 becomes index 2 in `sections`.
int ReactionsPickerModel::sectionAt(double scrollY) const
{
    QList<double> offsets;
    offsets.reserve(m_data.categories.size());
    const int first = hasRecent() ? 1 : 0;
    for (qsizetype i = first; i < m_sections.size(); ++i)
        offsets << m_sections[i].toMap().value(QStringLiteral("offset")).toDouble();
    const int at = EmojiGridLayout::sectionAt(offsets, scrollY);
    // Above the first category the recent section is meant if there is one, at index 0. Without it
    // the first category is taken, or -1 when there are no sections.
    if (at < 0)
        return hasRecent() ? 0 : (m_sections.isEmpty() ? -1 : 0);
    return at + first;
}

bool ReactionsPickerModel::pick(const QString &character)
{
    if (!m_provider)
        return false;
    // The lookup gives null for an unknown character, so nothing is recorded for it.
    const auto *entry = m_provider->emojiByCharacter().value(character, nullptr);
    if (!entry)
        return false;
    m_provider->addToRecent(*entry);
    return true;
}

} // namespace quelt
