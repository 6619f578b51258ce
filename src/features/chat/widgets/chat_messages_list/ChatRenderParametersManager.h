#pragma once

#include <QHash>
#include <QString>

namespace quelt {

// The measured heights of the rendered list items, by item key. The list
// view reports a height whenever an item is laid out again.
class ChatRenderParametersManager {
public:
    void setElementHeight(const QString &id, double height) { m_heights.insert(id, height); }
    // 0 when the item was never measured.
    double getElementHeight(const QString &id) const { return m_heights.value(id, 0.0); }
    void removeData(const QString &id) { m_heights.remove(id); }
    void clear() { m_heights.clear(); }

private:
    QHash<QString, double> m_heights;
};

} // namespace quelt
