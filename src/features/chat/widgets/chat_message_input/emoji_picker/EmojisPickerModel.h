#pragma once

#include "EmojiGridLayout.h"
#include "EmojisProvider.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {
class ViewModelFactories;
}

namespace quelt::chat {

// The emoji tab of the composer's emoji popup: the account's favourite and
// recent emojis and the catalogue by category (or a search over them), laid
// out in a grid of `width`, the category bar's marks that follow the
// scrolling, and the context menus' actions.
//
// Section offsets are counted from the top of the first section (the list
// draws a 40-pixel band above it, under the category bar), computed from the
// counts, so a section can be jumped to before it was ever drawn. They are
// computed again when the width changes or when new data differ in any count.
// A change of the favourites or recent emojis shows the full data again,
// even during a search. UI thread only.
class EmojisPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged FINAL)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY sectionsChanged FINAL)
    Q_PROPERTY(int columns READ columns NOTIFY sectionsChanged FINAL)
    // The sections shown, in order: {key, title, kind ("favorites",
    // "recent" or "category"), category (catalogue index, -1 for the first
    // two), emojis [{emoji, unified}], offset, height}.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged FINAL)
    // The category bar: {kind, category, codePoint, marked}.
    Q_PROPERTY(QVariantList barIcons READ barIcons NOTIFY barChanged FINAL)
    Q_PROPERTY(double contentHeight READ contentHeight NOTIFY sectionsChanged FINAL)
public:
    static inline const QString factoryName = QStringLiteral("emojis_picker");
    static void registerFactory(ViewModelFactories &factories);

    static constexpr double kBand = 40;

    // Without a provider the tab shows nothing.
    explicit EmojisPickerModel(std::shared_ptr<EmojisProvider> provider, QObject *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    double width() const { return m_width; }
    void setWidth(double width);
    int columns() const { return EmojiGridLayout::columns(m_width, EmojiGridLayout::kComposer); }
    QVariantList sections() const { return m_sections; }
    QVariantList barIcons() const;
    // The sections' heights together, without the bands.
    double contentHeight() const { return m_contentHeight; }

    const EmojisData &data() const { return m_data; }
    // The catalogue sections' offsets, in the order shown.
    const QList<double> &categoryOffsets() const { return m_categoryOffsets; }
    double recentOffset() const { return m_recentOffset; }

    // Where a tap on a bar icon scrolls to ("favorites", "recent" or
    // "category" with its catalogue index), or -1 when it does nothing.
    Q_INVOKABLE double jumpOffset(const QString &kind, int category = -1) const;
    // The list scrolled to `position` (from the top of the first section):
    // marks the section there on the bar.
    Q_INVOKABLE void reportScroll(double position);
    // {favorites, recent, category}: what the bar marks now.
    bool favoritesMarked() const { return m_marked == Mark::favorites; }
    bool recentMarked() const { return m_marked == Mark::recent; }
    int markedCategory() const { return m_marked == Mark::category ? m_markedCategory : -1; }

    // The context menu of an emoji of a section kind: {action, title,
    // icon, attention}.
    Q_INVOKABLE QVariantList menuItems(const QString &kind) const;
    // Runs a menu action on an emoji of a section kind and returns the
    // notice to show: {kind: "copy" | "toast" | "", text}.
    Q_INVOKABLE QVariantMap runAction(const QString &action, const QString &kind, const QString &emoji);

    // "1f600", "1f469-200d-1f4bb".
    static QString unifiedCode(const QString &emoji);

signals:
    void queryChanged();
    void sectionsChanged();
    void barChanged();

private:
    enum class Mark { favorites, recent, category };

    void show(EmojisData data);
    void computeOffsets();
    void buildSections();
    const emoji::Emoji *entry(const QString &emoji) const;
    QVariantList cells(const EmojiList &list);

    std::shared_ptr<EmojisProvider> m_provider;
    QString m_query;
    double m_width = 0;
    EmojisData m_data;
    QList<double> m_categoryOffsets;
    double m_recentOffset = 0;
    double m_favoritesHeight = 0;
    double m_recentHeight = 0;
    double m_contentHeight = 0;
    QVariantList m_sections;
    QHash<const emoji::Emoji *, QVariant> m_cells;
    // Nothing is marked until the first scroll report when there are no
    // favourites.
    Mark m_marked = Mark::favorites;
    int m_markedCategory = -1;
};

} // namespace quelt::chat
