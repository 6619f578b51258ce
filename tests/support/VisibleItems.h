#pragma once

// Items of a QML view found by name through the visual tree, for tests that
// look at every match rather than the first.

#include <QList>
#include <QQuickItem>
#include <QString>

namespace quelt::test {

// Every visible item named `name` at or below `item`, in the order of the
// visual tree.
inline QList<QQuickItem *> visibleItemsBelow(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> out;
    if (!item)
        return out;
    if (item->objectName() == name && item->isVisible())
        out.append(item);
    for (QQuickItem *child : item->childItems())
        out += visibleItemsBelow(child, name);
    return out;
}

} // namespace quelt::test
