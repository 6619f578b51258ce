#pragma once

// What a user does with the recipient row of a send's details before
// signing: reads the whole address, selects it with the mouse and copies
// it with the row's button.

#include "QmlTestHelper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace quelt::test {

inline void expectWholeCopyableAddress(QmlTestHelper &helper, QQuickItem *row, const QString &address)
{
    ASSERT_NE(row, nullptr);
    QQuickItem *value = QmlTestHelper::findBelow(row, QStringLiteral("detailsSelectableValue"));
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->isVisible());
    EXPECT_EQ(value->property("text").toString(), address);
    // Nothing cut off: the address wraps inside the row.
    EXPECT_LE(value->property("contentWidth").toReal(), value->width());
    EXPECT_LE(value->mapToItem(row, QPointF(0, value->height())).y(), row->height());

    // A drag from the first character to the end of the last line.
    QQuickWindow *window = value->window();
    ASSERT_NE(window, nullptr);
    const QPoint from = value->mapToScene(QPointF(1, 2)).toPoint();
    const QPoint to = value->mapToScene(QPointF(value->width() - 1, value->height() - 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window, from + (to - from) * step / 4);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(value->property("selectedText").toString(), address);

    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(helper.click(QmlTestHelper::findBelow(row, QStringLiteral("detailsCopy"))));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
}

// A row that is not copyable shows its value as before, with no button.
inline void expectPlainRow(QQuickItem *row)
{
    ASSERT_NE(row, nullptr);
    QQuickItem *copy = QmlTestHelper::findBelow(row, QStringLiteral("detailsCopy"));
    EXPECT_TRUE(!copy || !copy->isVisible());
}

} // namespace quelt::test
