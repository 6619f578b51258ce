#pragma once

#include "GifMasonryLayout.h"
#include "GifProvider.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quelt::chat {

// The GIF grid's tiles for a view: the provider's results laid out as a
// masonry grid of `width`, with the addresses of the category's tile and
// preview formats. A further page adds rows (the tiles already shown keep
// their place); a new search or another width lays everything out again.
class GifGridModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::chat::GifProvider *provider READ provider WRITE setProvider NOTIFY providerChanged FINAL)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY layoutChanged FINAL)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged FINAL)
    Q_PROPERTY(double contentHeight READ contentHeight NOTIFY layoutChanged FINAL)
public:
    enum Role {
        TileRectRole = Qt::UserRole + 1,
        TileUrlRole,
        PreviewUrlRole,
        TitleRole,
        GifIdRole,
    };

    using QAbstractListModel::QAbstractListModel;

    GifProvider *provider() const { return m_provider; }
    void setProvider(GifProvider *provider);
    double width() const { return m_width; }
    void setWidth(double width);
    int columns() const { return GifMasonryLayout::columns(m_width); }
    double contentHeight() const { return m_layout.height; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QRectF tileRect(int row) const { return m_layout.tiles.value(row); }

signals:
    void providerChanged();
    void layoutChanged();

private:
    void sync();
    void relayout();

    QPointer<GifProvider> m_provider;
    double m_width = 0;
    QList<GifResult> m_results;
    GifCategory m_category = GifCategory::gif;
    GifMasonryLayout::Result m_layout;
};

} // namespace quelt::chat
