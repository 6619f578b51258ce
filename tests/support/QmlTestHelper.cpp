#include "QmlTestHelper.h"

#include <QPointer>
#include <QtQuickTest/quicktest.h>

#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace quelt::test {

void addQueltImportPaths(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QmlTestHelper::QmlTestHelper() : m_engine(std::make_unique<QQmlEngine>())
{
    addQueltImportPaths(*m_engine);
}

QmlTestHelper::~QmlTestHelper()
{
    if (m_ownsWindow)
        delete m_window.data();
    delete m_root.data();
}

QQuickItem *QmlTestHelper::load(const QString &urlOrSource, const QVariantMap &initialProperties,
                                QSize windowSize)
{
    QQmlComponent component(m_engine.get());
    const bool isUrl = urlOrSource.startsWith(QLatin1String("qrc:")) || urlOrSource.startsWith(QLatin1String("file:"))
        || urlOrSource.startsWith(QLatin1Char(':'));
    if (isUrl)
        component.loadUrl(QUrl(urlOrSource));
    else
        component.setData(urlOrSource.toUtf8(), QUrl(QStringLiteral("qrc:/qt/qml/Quelt/inline.qml")));
    // A component in error must never be created (Qt crashes there): the
    // test fails with the component's errors instead.
    if (component.isLoading())
        static_cast<void>(QTest::qWaitFor([&component] { return !component.isLoading(); }, 10000));
    if (!component.isReady()) {
        const QString errors = component.isError() ? component.errorString() : QStringLiteral("still loading");
        ADD_FAILURE() << "QML component " << urlOrSource.left(200).toStdString()
                      << " cannot be created:\n" << errors.toStdString();
        return nullptr;
    }
    QObject *object = component.createWithInitialProperties(initialProperties);
    if (!object) {
        ADD_FAILURE() << "QML component " << urlOrSource.left(200).toStdString()
                      << " failed to create:\n" << component.errorString().toStdString();
        return nullptr;
    }
    m_root = object;
    QQuickItem *rootItem = nullptr;
    if (auto *window = qobject_cast<QQuickWindow *>(object)) {
        m_window = window;
        m_ownsWindow = false;
        rootItem = window->contentItem();
    } else if (auto *item = qobject_cast<QQuickItem *>(object)) {
        m_window = new QQuickWindow;
        m_ownsWindow = true;
        item->setParentItem(m_window->contentItem());
        rootItem = item;
        if (item->width() <= 0)
            item->setWidth(windowSize.width());
        if (item->height() <= 0)
            item->setHeight(windowSize.height());
    } else {
        ADD_FAILURE() << "QML root of " << urlOrSource.left(200).toStdString() << " is neither an Item nor a Window";
        return nullptr;
    }
    m_window->resize(windowSize);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        fprintf(stderr, "window was not exposed\n");
    return rootItem;
}

QObject *QmlTestHelper::findObject(const QString &objectName) const
{
    if (!m_window)
        return nullptr;
    if (m_root && m_root->objectName() == objectName)
        return m_root;
    if (auto *found = m_window->contentItem()->findChild<QObject *>(objectName))
        return found;
    return m_root ? m_root->findChild<QObject *>(objectName) : nullptr;
}

QQuickItem *QmlTestHelper::findBelow(QQuickItem *from, const QString &objectName)
{
    if (!from)
        return nullptr;
    if (from->objectName() == objectName)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findBelow(child, objectName))
            return found;
    }
    return nullptr;
}

QQuickItem *QmlTestHelper::find(const QString &objectName) const
{
    if (auto *item = qobject_cast<QQuickItem *>(findObject(objectName)))
        return item;
    // Delegates of views and repeaters have no object parent in the window's
    // tree: only their visual parents lead to them.
    return m_window ? findBelow(m_window->contentItem(), objectName) : nullptr;
}

bool QmlTestHelper::click(QQuickItem *item, Qt::MouseButton button)
{
    if (!item || !m_window || !item->isVisible())
        return false;
    // A page just pushed may still be laid out or sliding in: click where the
    // item settles, as a user would, not where it stood a frame earlier.
    // Waiting runs the event loop, which may delete the item (a menu or a
    // list rebuilt under the pointer): guard it first.
    QPointer<QQuickItem> guard(item);
    QQuickTest::qWaitForPolish(m_window, 1000);
    if (!guard)
        return false;
    const auto centerOf = [&guard] {
        return guard->mapToScene(QPointF(guard->width() / 2, guard->height() / 2)).toPoint();
    };
    QPoint center = centerOf();
    for (int i = 0; i < 100 && guard; ++i) {
        QTest::qWait(5);
        if (!guard)
            return false;
        const QPoint now = centerOf();
        if (now == center)
            break;
        center = now;
    }
    if (!guard || !guard->isVisible())
        return false;
    QTest::mouseClick(m_window, button, Qt::NoModifier, center);
    return true;
}

bool QmlTestHelper::click(const QString &objectName)
{
    // An item found by name is looked up again once the window has settled:
    // a view rebuilt meanwhile holds a new item of that name where the user
    // would click.
    if (m_window)
        QQuickTest::qWaitForPolish(m_window, 1000);
    return click(find(objectName));
}

bool QmlTestHelper::hover(QQuickItem *item)
{
    if (!item || !m_window)
        return false;
    const QPoint center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(m_window, center);
    return true;
}

void QmlTestHelper::typeText(const QString &text)
{
    if (!m_window)
        return;
    // Each character goes through as a press with its text, so non-Latin text
    // reaches the focused field exactly as typed.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QGuiApplication::sendEvent(m_window, &press);
        QGuiApplication::sendEvent(m_window, &release);
    }
}

void QmlTestHelper::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (m_window)
        QTest::keyClick(m_window, key, modifiers);
}

void QmlTestHelper::resizeWindow(QSize size)
{
    if (!m_window)
        return;
    m_window->resize(size);
    if (m_ownsWindow && m_root) {
        if (auto *item = qobject_cast<QQuickItem *>(m_root.data())) {
            item->setWidth(size.width());
            item->setHeight(size.height());
        }
    }
    QCoreApplication::processEvents();
}

bool QmlTestHelper::waitFor(const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor(predicate, int(timeout.count()));
}

QString QmlTestHelper::saveScreenshot(const QString &name)
{
    if (!m_window)
        return {};
    QString dir = qEnvironmentVariable("QUELT_TEST_OUTPUT_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    dir += QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    m_window->grabWindow().save(path);
    return path;
}

} // namespace quelt::test
