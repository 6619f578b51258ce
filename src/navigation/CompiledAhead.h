#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlComponent;
class QQmlEngine;

namespace quelt::nav {

// Screens compiled on the engine's loader thread before they are opened, so
// that opening one later only makes its objects: `compile` starts each file,
// and the compiled components are held (their types stay in the engine's
// cache) while this object lives.
//
// A compile still on its way when its holder goes, or when the engine's
// cache is cleared or the engine destroyed, is finished first on the calling
// thread: the loader thread must not be left working on imports the engine is
// tearing down. `finishAll` does that for every holder of an engine, before
// its cache is cleared; the destructor does it for its own.
class CompiledAhead : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<QObject *> components READ components NOTIFY componentsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    explicit CompiledAhead(QObject *parent = nullptr);
    ~CompiledAhead() override;

    // Starts compiling each file not held yet; relative addresses are taken
    // from the document that made this object.
    Q_INVOKABLE void compile(const QList<QUrl> &files);

    // The components held, in the order asked for.
    QList<QObject *> components() const;
    // Whether a compile is still on its way.
    bool loading() const;

    // Finishes every compile still on its way that a holder in `engine` has
    // started; returns once none is loading.
    static void finishAll(QQmlEngine &engine);

signals:
    void componentsChanged();
    void loadingChanged();

private:
    void finishPending();
    void watch(QQmlComponent *component);
    QQmlEngine *m_engine = nullptr;
    QList<QQmlComponent *> m_components;
    bool m_loading = false;
    bool m_goingAway = false;
    void updateLoading();
};

} // namespace quelt::nav
