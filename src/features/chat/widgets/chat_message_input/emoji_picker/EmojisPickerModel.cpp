/*
 * Turns the provider's emoji data into grid sections, a category bar and menu actions for the
 * view. Data arrives at construction, from a search or from the provider's changed signal, and the
 * later updates pass through show(). computeOffsets has to run before buildSections, which copies
 * the stored offsets into the section maps. Jumps and scroll reports use those same offsets, so
 * the bar and the grid agree on where a section starts.
 */
#include "EmojisPickerModel.h"

#include <Resolver.h>
#include <ViewModelFactories.h>

#include <QClipboard>
#include <QGuiApplication>

namespace quelt::chat {

namespace {

// The bar's icons by catalogue index (the 24-pixel icon font).
constexpr int kCategoryGlyphs[] = {59757, 59658, 59725, 59695, 59662, 59676, 59711, 59763, 59690};
constexpr int kFavoritesGlyph = 59688;
constexpr int kRecentGlyph = 59668;

// An index outside 0 to 7 falls back to the last glyph: 3 gives 59695, while 8, 12 and -1 all give
// 59690.
int categoryGlyph(int index)
{
    return index >= 0 && index < 8 ? kCategoryGlyphs[index] : kCategoryGlyphs[8];
}

QVariantMap menuItem(const QString &action, const QString &title, int icon, bool attention = false)
{
    return {{QStringLiteral("action"), action},
            {QStringLiteral("title"), title},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("attention"), attention}};
}

// Compares how many emojis there are, not which ones. Section heights depend only on counts and
// columns, so equal counts mean the offsets still hold.
bool sameCounts(const EmojisData &a, const EmojisData &b)
{
    if (!a.compareSize(b))
        return false;
    for (qsizetype i = 0; i < a.categories.size(); ++i) {
        if (a.categories[i].emojis.size() != b.categories[i].emojis.size())
            return false;
    }
    return true;
}

} // namespace

void EmojisPickerModel::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        // A missing provider still yields a model, one that shows nothing.
        return std::make_unique<EmojisPickerModel>(resolver.resolveOrNull<EmojisProvider>());
    });
}

EmojisPickerModel::EmojisPickerModel(std::shared_ptr<EmojisProvider> provider, QObject *parent)
    : QObject(parent)
    , m_provider(std::move(provider))
{
    if (m_provider) {
        m_data = m_provider->emojis();
        connect(m_provider.get(), &EmojisProvider::changed, this, [this] {
            // A disposed provider is not asked for data, and the sections already shown stay. The
            // query text is left as it is.
            if (!m_provider->isDisposed())
                show(m_provider->emojis());
        });
    }
    computeOffsets();
    buildSections();
}

QString EmojisPickerModel::unifiedCode(const QString &emoji)
{
    QStringList parts;
    // Works on whole code points, so the surrogate pair D83D DE00 becomes the single part 1f600.
    // Parts are lower-case hex without padding: U+00A9 gives "a9".
    for (const char32_t point : emoji.toUcs4())
        parts << QString::number(quint32(point), 16);
    return parts.join(QLatin1Char('-'));
}

void EmojisPickerModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    // Listeners of queryChanged run before the sections are replaced, so at that moment they still
    // see the previous results.
    if (m_provider)
        show(m_provider->search(query));
}

void EmojisPickerModel::setWidth(double width)
{
    // qFuzzyCompare is of no use when one side is 0, which is the starting width; adding 1 to both
    // sides avoids that.
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    // The column count is derived from m_width, so the width has to be stored before this.
    computeOffsets();
    buildSections();
}

void EmojisPickerModel::show(EmojisData data)
{
    // Has to be compared before the new data is moved into m_data.
    const bool recompute = !sameCounts(data, m_data);
    m_data = std::move(data);
    if (recompute)
        computeOffsets();
    buildSections();
    // The bar lists favorites and recent only when they have entries, so new data can change its
    // icons even if the mark stays.
    emit barChanged();
}

void EmojisPickerModel::computeOffsets()
{
    const int perRow = columns();
    const auto &metrics = EmojiGridLayout::kComposer;
    // An empty favorites or recent list takes no height at all, not even that of an empty section.
    m_favoritesHeight = m_data.favorites.isEmpty()
                            ? 0
                            : EmojiGridLayout::sectionHeight(m_data.favorites.size(), perRow, metrics);
    m_recentHeight =
        m_data.recent.isEmpty() ? 0 : EmojiGridLayout::sectionHeight(m_data.recent.size(), perRow, metrics);
    m_recentOffset = m_favoritesHeight;
    // Each section starts where the one before it ends. With favorites 100 high, recent 60 and
    // categories of 300 and 200, the recent offset is 100, the category offsets are 160 and 460,
    // and the content height is 660.
    double running = m_favoritesHeight + m_recentHeight;
    m_categoryOffsets.clear();
    m_categoryOffsets.reserve(m_data.categories.size());
    for (const EmojiSection &section : m_data.categories) {
        m_categoryOffsets << running;
        running += EmojiGridLayout::sectionHeight(section.emojis.size(), perRow, metrics);
    }
    m_contentHeight = running;
}

QVariantList EmojisPickerModel::cells(const EmojiList &list)
{
    // A cell never changes for an entry: made once, then shared.
    QVariantList out;
    out.reserve(list.size());
    for (const emoji::Emoji *entry : list) {
        // The key is the entry's address, so an entry must keep its address and its text for as
        // long as this model lives. Cells survive searches and width changes.
        auto it = m_cells.constFind(entry);
        if (it == m_cells.cend())
            it = m_cells.insert(entry, QVariantMap{{QStringLiteral("emoji"), entry->emoji},
                                                   {QStringLiteral("unified"), unifiedCode(entry->emoji)}});
        out << *it;
    }
    return out;
}

// Rebuilds the whole list in the order favorites, recent, categories, the same order that
// computeOffsets and barIcons use. Empty favorites and recent are skipped here as well, which
// matches their zero height.
void EmojisPickerModel::buildSections()
{
    const auto &metrics = EmojiGridLayout::kComposer;
    const int perRow = columns();
    QVariantList out;
    auto add = [&out, this](const QString &key, const QString &title, const QString &kind, int category,
                            const EmojiList &list, double offset, double height) {
        out << QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("kind"), kind},
                           {QStringLiteral("category"), category},
                           {QStringLiteral("emojis"), cells(list)},
                           {QStringLiteral("offset"), offset},
                           {QStringLiteral("height"), height}};
    };
    if (!m_data.favorites.isEmpty())
        add(QStringLiteral("favorites"), {}, QStringLiteral("favorites"), -1, m_data.favorites, 0, m_favoritesHeight);
    if (!m_data.recent.isEmpty())
        add(QStringLiteral("recent"), {}, QStringLiteral("recent"), -1, m_data.recent, m_recentOffset, m_recentHeight);
    for (qsizetype i = 0; i < m_data.categories.size(); ++i) {
        const EmojiSection &section = m_data.categories[i];
        const QString name = emoji::categoryName(section.category);
        // Offsets are kept from the last recomputation; heights follow the
        // counts shown now.
        add(QStringLiteral("EmojisCategory_") + name, name, QStringLiteral("category"), int(section.category),
            section.emojis, m_categoryOffsets.value(i),
            EmojiGridLayout::sectionHeight(section.emojis.size(), perRow, metrics));
    }
    m_sections = std::move(out);
    // Also tells the view to read width, columns and contentHeight again, as they share this
    // signal.
    emit sectionsChanged();
}

QVariantList EmojisPickerModel::barIcons() const
{
    QVariantList icons;
    auto add = [&icons](const QString &kind, int category, int glyph, bool marked) {
        icons << QVariantMap{{QStringLiteral("kind"), kind},
                             {QStringLiteral("category"), category},
                             {QStringLiteral("codePoint"), glyph},
                             {QStringLiteral("marked"), marked}};
    };
    if (!m_data.favorites.isEmpty())
        add(QStringLiteral("favorites"), -1, kFavoritesGlyph, favoritesMarked());
    if (!m_data.recent.isEmpty())
        add(QStringLiteral("recent"), -1, kRecentGlyph, recentMarked());
    for (const EmojiSection &section : m_data.categories) {
        const int index = int(section.category);
        // markedCategory() is -1 while favorites or recent is marked, so no category icon is
        // marked then.
        add(QStringLiteral("category"), index, categoryGlyph(index), markedCategory() == index);
    }
    return icons;
}

double EmojisPickerModel::jumpOffset(const QString &kind, int category) const
{
    if (kind == QLatin1String("favorites"))
        return m_data.favorites.isEmpty() ? -1 : 0;
    if (kind == QLatin1String("recent"))
        return m_data.recent.isEmpty() ? -1 : m_recentOffset;
    // Any other kind is treated as a category. The match is on the catalogue index, not on the
    // position in the list, and a category that is not shown gives -1.
    for (qsizetype i = 0; i < m_data.categories.size(); ++i) {
        if (int(m_data.categories[i].category) == category)
            return i < m_categoryOffsets.size() ? m_categoryOffsets[i] : -1;
    }
    return -1;
}

void EmojisPickerModel::reportScroll(double position)
{
    // Both lists are indexed below, so the search stays within the shorter one.
    const qsizetype known = std::min(m_categoryOffsets.size(), m_data.categories.size());
    // Searches from the bottom up, so the first offset at or above the position belongs to the
    // section there. With offsets 160 and 460, position 200 skips 460 and marks the first
    // category.
    for (qsizetype i = known - 1; i >= 0; --i) {
        if (m_categoryOffsets[i] <= position) {
            const int category = int(m_data.categories[i].category);
            // Scrolling reports often, so the bar is told only when the mark really changes.
            if (m_marked != Mark::category || m_markedCategory != category) {
                m_marked = Mark::category;
                m_markedCategory = category;
                emit barChanged();
            }
            return;
        }
    }
    // Reached when the position lies before the first category. With recent at 100, position 120
    // marks recent and 50 marks favorites. A negative position, as when the list is pulled past
    // its top, also gives favorites.
    const Mark mark = !m_data.recent.isEmpty() && position >= m_recentOffset ? Mark::recent : Mark::favorites;
    if (m_marked != mark) {
        m_marked = mark;
        m_markedCategory = -1;
        emit barChanged();
    }
}

QVariantList EmojisPickerModel::menuItems(const QString &kind) const
{
    const QVariantMap copy = menuItem(QStringLiteral("copy"), QStringLiteral("copy"), 59674);
    if (kind == QLatin1String("favorites"))
        return {copy, menuItem(QStringLiteral("removeFavorite"), QStringLiteral("chat_emoji_remove_favorite_action"), 59678),
                menuItem(QStringLiteral("clearFavorites"), QStringLiteral("chat_emoji_remove_favorite_all_action"), 59766,
                         true)};
    const QVariantMap add = menuItem(QStringLiteral("addFavorite"), QStringLiteral("chat_emoji_add_favorite_action"), 59737);
    if (kind == QLatin1String("recent"))
        return {copy, add, menuItem(QStringLiteral("removeRecent"), QStringLiteral("chat_emoji_remove_recent_action"), 59678),
                menuItem(QStringLiteral("clearRecent"), QStringLiteral("chat_emoji_remove_recent_all_action"), 59766, true)};
    // Every other kind, including "category", can only be copied or added to the favorites.
    return {copy, add};
}

const emoji::Emoji *EmojisPickerModel::entry(const QString &emoji) const
{
    return m_provider ? m_provider->emojiByCharacter().value(emoji, nullptr) : nullptr;
}

// The checks go from least to most needed: copy works without a provider, the clear actions need a
// provider but no emoji, and the rest need an emoji the provider knows. The model's own data is
// not edited here; it follows when the provider emits changed. An empty notice kind means there is
// nothing to show.
QVariantMap EmojisPickerModel::runAction(const QString &action, const QString &kind, const QString &emoji)
{
    auto notice = [](const QString &noticeKind, const QString &text) {
        return QVariantMap{{QStringLiteral("kind"), noticeKind}, {QStringLiteral("text"), text}};
    };
    if (action == QLatin1String("copy")) {
        if (auto *clipboard = QGuiApplication::clipboard())
            clipboard->setText(emoji);
        return notice(QStringLiteral("copy"), QStringLiteral("Emojis ") + emoji + QStringLiteral(" was copied"));
    }
    if (!m_provider)
        return notice({}, {});
    if (action == QLatin1String("clearRecent")) {
        m_provider->cleanRecent();
        return notice({}, {});
    }
    if (action == QLatin1String("clearFavorites")) {
        m_provider->cleanFavorites();
        return notice({}, {});
    }
    const emoji::Emoji *picked = entry(emoji);
    if (!picked)
        return notice({}, {});
    if (action == QLatin1String("addFavorite")) {
        m_provider->addToFavorites(*picked);
        // Adding from the recent section gives no toast, only adding from a category does.
        if (kind == QLatin1String("category"))
            return notice(QStringLiteral("toast"), QStringLiteral("Emoji ") + emoji + QStringLiteral(" added to favorites"));
        return notice({}, {});
    }
    if (action == QLatin1String("removeRecent")) {
        m_provider->removeFromRecent(*picked);
        return notice(QStringLiteral("toast"), QStringLiteral("You have deleted ") + emoji + QStringLiteral(" from recent"));
    }
    if (action == QLatin1String("removeFavorite")) {
        m_provider->removeFromFavorites(*picked);
        return notice(QStringLiteral("toast"),
                      QStringLiteral("You have deleted ") + emoji + QStringLiteral(" from favorites"));
    }
    return notice({}, {});
}

} // namespace quelt::chat
