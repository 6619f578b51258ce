#pragma once

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

namespace quelt::test {

// Loads a QML view into an offscreen window and drives it as a user would:
// finds items by objectName, clicks, types, waits for conditions and saves
// screenshots for review under <build>/test-output/screenshots.
class QmlTestHelper {
public:
    QmlTestHelper();
    ~QmlTestHelper();

    QQmlEngine &engine() { return *m_engine; }

    // Loads a component from a URL (qrc:/qt/qml/Quelt/... or file:) or, when
    // the text does not look like a URL, from inline QML source. Returns the
    // root item (or the window's content item when the root is a Window). A
    // component with errors is never created: the running test fails with
    // the component's errors and the result is nullptr.
    QQuickItem *load(const QString &urlOrSource, const QVariantMap &initialProperties = {},
                     QSize windowSize = QSize(800, 600));
    QObject *rootObject() const { return m_root; }
    QQuickWindow *window() const { return m_window; }

    // Items by objectName through the object tree, then through the visual
    // tree (which alone reaches list and repeater delegates).
    QQuickItem *find(const QString &objectName) const;
    // `from` or the first item below it in the visual tree with that name.
    static QQuickItem *findBelow(QQuickItem *from, const QString &objectName);
    template <typename T>
    T *findAs(const QString &objectName) const
    {
        return qobject_cast<T *>(findObject(objectName));
    }
    QObject *findObject(const QString &objectName) const;

    // Mouse and keyboard input delivered through the window, so that the
    // item must be visible, enabled and not covered to receive it.
    bool click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton);
    bool click(const QString &objectName);
    bool hover(QQuickItem *item);
    void typeText(const QString &text);
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void resizeWindow(QSize size);

    // Processes events until the predicate holds or the time-out passes.
    static bool waitFor(const std::function<bool()> &predicate,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Grabs the window and writes <name>.png; returns the file path.
    QString saveScreenshot(const QString &name);

private:
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QObject> m_root;
    QPointer<QQuickWindow> m_window;
    bool m_ownsWindow = false;
};

// Adds the application's QML import locations to an engine.
void addQueltImportPaths(QQmlEngine &engine);

} // namespace quelt::test
