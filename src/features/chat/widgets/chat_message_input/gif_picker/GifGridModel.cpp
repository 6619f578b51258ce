#include "GifGridModel.h"

namespace quelt::chat {

void GifGridModel::setProvider(GifProvider *provider)
{
    if (m_provider == provider)
        return;
    if (m_provider)
        disconnect(m_provider, nullptr, this, nullptr);
    m_provider = provider;
    if (m_provider)
        connect(m_provider, &GifProvider::changed, this, &GifGridModel::sync);
    sync();
    emit providerChanged();
}

void GifGridModel::setWidth(double width)
{
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    relayout();
    if (!m_results.isEmpty())
        emit dataChanged(index(0), index(int(m_results.size()) - 1), {TileRectRole});
    emit layoutChanged();
}

void GifGridModel::relayout()
{
    const QString tile = gifFormats(m_category).tile;
    QList<double> ratios;
    ratios.reserve(m_results.size());
    for (const GifResult &result : m_results) {
        const GifMedia *media = result.format(tile);
        ratios << (media ? media->aspectRatio() : 1.0);
    }
    m_layout = GifMasonryLayout::layout(ratios, m_width);
}

void GifGridModel::sync()
{
    const QList<GifResult> next = m_provider ? m_provider->results() : QList<GifResult>();
    const GifCategory category = m_provider ? m_provider->category() : GifCategory::gif;
    const qsizetype old = m_results.size();
    const bool appended = category == m_category && next.size() > old &&
                          std::equal(m_results.cbegin(), m_results.cend(), next.cbegin());
    if (appended) {
        beginInsertRows({}, int(old), int(next.size()) - 1);
        m_results = next;
        relayout();
        endInsertRows();
    } else if (category != m_category || next != m_results) {
        beginResetModel();
        m_results = next;
        m_category = category;
        relayout();
        endResetModel();
    } else {
        return;
    }
    emit layoutChanged();
}

int GifGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_results.size());
}

QVariant GifGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_results.size())
        return {};
    const GifResult &result = m_results.at(index.row());
    const GifFormats formats = gifFormats(m_category);
    switch (role) {
    case TileRectRole:
        return m_layout.tiles.value(index.row());
    case TileUrlRole: {
        const GifMedia *media = result.format(formats.tile);
        return media ? media->url : QUrl();
    }
    case PreviewUrlRole: {
        const GifMedia *media = result.format(formats.preview);
        return media ? media->url : QUrl();
    }
    case TitleRole:
        return result.title;
    case GifIdRole:
        return result.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> GifGridModel::roleNames() const
{
    return {{TileRectRole, "tileRect"},
            {TileUrlRole, "tileUrl"},
            {PreviewUrlRole, "previewUrl"},
            {TitleRole, "title"},
            {GifIdRole, "gifId"}};
}

} // namespace quelt::chat
