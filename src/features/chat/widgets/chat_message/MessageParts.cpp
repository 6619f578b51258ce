#include "MessageParts.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcParts, "quelt.chat.message")

// Per engine (the components die with it), then per part.
QPointer<QQmlComponent> &slotFor(QQmlEngine *engine, const QString &key)
{
    static QHash<QQmlEngine *, QHash<QString, QPointer<QQmlComponent>>> components;
    if (!components.contains(engine))
        QObject::connect(engine, &QObject::destroyed, [engine] { components.remove(engine); });
    return components[engine][key];
}

} // namespace

QQmlComponent *messagePartComponent(QQmlEngine *engine, const QByteArray &qml)
{
    QPointer<QQmlComponent> &component = slotFor(engine, QString::fromUtf8(qml));
    if (!component) {
        component = new QQmlComponent(engine, engine);
        component->setData(qml, QUrl());
    }
    return component;
}

QQmlComponent *messagePartComponent(QQmlEngine *engine, const QUrl &file)
{
    QPointer<QQmlComponent> &component = slotFor(engine, file.toString());
    if (!component)
        component = new QQmlComponent(engine, file, engine);
    return component;
}

QQuickItem *makeMessagePart(QQmlComponent *component, QQuickItem *owner, QQuickItem *parentItem,
                            const QVariantMap &initial)
{
    QQmlContext *context = qmlContext(owner);
    if (!component || !context)
        return nullptr;
    QObject *made = component->beginCreate(context);
    auto *item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        delete made;
        qCWarning(lcParts) << "A message part could not be made:" << component->errorString();
        return nullptr;
    }
    item->setParent(owner);
    item->setParentItem(parentItem);
    if (!initial.isEmpty())
        component->setInitialProperties(item, initial);
    component->completeCreate();
    return item;
}

void letGoOfPart(QQuickItem *item)
{
    if (!item)
        return;
    item->setVisible(false);
    item->setParentItem(nullptr);
    item->deleteLater();
}

} // namespace quelt
