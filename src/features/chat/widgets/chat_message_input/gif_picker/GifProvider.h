#pragma once

#include "GifSearchClient.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelt {
class ViewModelFactories;
}

namespace quelt::chat {

// The pages of one GIF tab: trending images while the search text is empty,
// search results otherwise, grown page by page as the grid nears its end.
//
// A search that arrives while a page loads waits and then runs once with
// the latest text (and category); a text equal to the one just loaded
// starts nothing. Paging stops when the result list is empty, and also when
// a further page comes back empty or names no new position, so the end of
// the results never turns into a loop of requests. A failure keeps the
// results and the position as they were. UI thread only.
class GifProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    // 0 GIFs, 1 stickers.
    Q_PROPERTY(int category READ categoryIndex WRITE setCategoryIndex NOTIFY changed FINAL)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    Q_PROPERTY(QString query READ query NOTIFY changed FINAL)
    Q_PROPERTY(int count READ count NOTIFY changed FINAL)
public:
    static inline const QString factoryName = QStringLiteral("gif_picker");
    // Each GIF tab gets its own provider over the preferences' service
    // settings and one network manager shared by all of them.
    static void registerFactory(ViewModelFactories &factories);

    explicit GifProvider(std::shared_ptr<GifSearchClient> client, QObject *parent = nullptr);
    ~GifProvider() override;

    Q_INVOKABLE void search(const QString &query);
    Q_INVOKABLE void fetchNext();
    // Late answers are dropped and nobody is notified again.
    Q_INVOKABLE void dispose();

    GifCategory category() const { return m_category; }
    // Sets the category and notifies; loads nothing by itself.
    void setCategory(GifCategory category);
    int categoryIndex() const { return int(m_category); }
    void setCategoryIndex(int index) { setCategory(index == 1 ? GifCategory::sticker : GifCategory::gif); }

    const QList<GifResult> &results() const { return m_results; }
    bool hasMore() const { return m_hasMore; }
    bool loading() const { return m_loading; }
    QString query() const { return m_query.value_or(QString()); }
    int count() const { return int(m_results.size()); }
    bool isDisposed() const { return m_disposed; }

signals:
    void changed();

private:
    struct Search {
        QString query;
        GifCategory category = GifCategory::gif;
        bool operator==(const Search &) const = default;
    };

    QCoro::Task<> load();
    void notify();

    std::shared_ptr<GifSearchClient> m_client;
    bool m_disposed = false;
    bool m_hasMore = true;
    bool m_loading = false;
    GifCategory m_category = GifCategory::gif;
    QList<GifResult> m_results;
    std::optional<QString> m_next;
    std::optional<QString> m_query;
    std::optional<Search> m_pending;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::chat
