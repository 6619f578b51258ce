#pragma once

#include "EmojiGridLayout.h"
#include "ReactionsProvider.h"

#include <QAbstractListModel>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace quelt {

class ViewModelFactories;

// A list of emoji characters for a view (role "emoji"): a view over the
// whole catalogue makes only the rows it shows.
class EmojiCharactersModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by ReactionsPickerModel")
public:
    using QAbstractListModel::QAbstractListModel;

    void setCharacters(QStringList characters);
    const QStringList &characters() const { return m_characters; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QStringList m_characters;
};

// What the message overlay's reactions panel shows of the account's reaction
// catalogue: the quick row (recent reactions first, then the rest of the
// catalogue) and the reaction search, a query over sections laid out in a
// grid of `gridWidth`. Picking records the emoji as recent, which reorders
// the quick row for every panel of the account. The catalogue is read, never
// changed otherwise. UI thread only.
class ReactionsPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    Q_PROPERTY(QStringList quickReactions READ quickReactions NOTIFY quickReactionsChanged FINAL)
    // The same as a list model, for the quick row.
    Q_PROPERTY(quelt::EmojiCharactersModel *quickModel READ quickModel CONSTANT FINAL)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged FINAL)
    Q_PROPERTY(double gridWidth READ gridWidth WRITE setGridWidth NOTIFY gridWidthChanged FINAL)
    Q_PROPERTY(int columns READ columns NOTIFY gridWidthChanged FINAL)
    // The sections shown, in order: {name, recent, category (the bar's
    // icon index; -1 for the recent section), emojis (characters), offset,
    // height}, offsets from the top of the grid's scroll content.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged FINAL)
    Q_PROPERTY(bool hasRecent READ hasRecent NOTIFY sectionsChanged FINAL)
public:
    static inline const QString factoryName = QStringLiteral("message_reactions");
    static void registerFactory(ViewModelFactories &factories);

    // Without a provider the panel offers nothing.
    explicit ReactionsPickerModel(std::shared_ptr<ReactionsProvider> provider, QObject *parent = nullptr);

    QStringList quickReactions() const { return m_quick.characters(); }
    EmojiCharactersModel *quickModel() { return &m_quick; }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    double gridWidth() const { return m_width; }
    void setGridWidth(double width);
    int columns() const { return EmojiGridLayout::columns(m_width); }
    QVariantList sections() const { return m_sections; }
    bool hasRecent() const { return !m_data.recent.isEmpty(); }

    // The index in `sections` of the section shown at that scroll position.
    Q_INVOKABLE int sectionAt(double scrollY) const;
    // An emoji was picked: it becomes the most recent reaction. False for a
    // character the catalogue does not know (nothing is recorded).
    Q_INVOKABLE bool pick(const QString &character);

    // The data shown now (for tests and benchmarks).
    const ReactionsData &data() const { return m_data; }

signals:
    void quickReactionsChanged();
    void queryChanged();
    void gridWidthChanged();
    void sectionsChanged();

private:
    void rebuild();
    void refreshQuick();

    std::shared_ptr<ReactionsProvider> m_provider;
    QString m_query;
    double m_width = 0;
    ReactionsData m_data;
    QVariantList m_sections;
    EmojiCharactersModel m_quick;
};

} // namespace quelt
