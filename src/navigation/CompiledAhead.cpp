#include "CompiledAhead.h"

#include <algorithm>

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace quelt::nav {
namespace {

Q_LOGGING_CATEGORY(lcCompiledAhead, "quelt.navigation.compiledahead")

// Every holder alive, to finish their compiles before an engine's cache goes.
// Made and used on the thread of the engines' objects only.
QList<CompiledAhead *> &holders()
{
    static QList<CompiledAhead *> all;
    return all;
}

} // namespace

CompiledAhead::CompiledAhead(QObject *parent) : QObject(parent)
{
    holders().append(this);
}

CompiledAhead::~CompiledAhead()
{
    holders().removeOne(this);
    m_goingAway = true;
    for (QQmlComponent *component : std::as_const(m_components))
        disconnect(component, nullptr, this, nullptr);
    finishPending();
    qDeleteAll(m_components);
}

void CompiledAhead::compile(const QList<QUrl> &files)
{
    if (!m_engine)
        m_engine = qmlEngine(this);
    if (!m_engine) {
        qCWarning(lcCompiledAhead) << "compile() needs an object made by a QML engine";
        return;
    }
    const QQmlContext *context = qmlContext(this);
    bool added = false;
    for (const QUrl &file : files) {
        const QUrl url = context ? context->resolvedUrl(file) : file;
        const bool held = std::any_of(m_components.cbegin(), m_components.cend(),
                                      [&url](const QQmlComponent *component) { return component->url() == url; });
        if (held)
            continue;
        auto *component = new QQmlComponent(m_engine, url, QQmlComponent::Asynchronous);
        watch(component);
        if (component->isError())
            qCWarning(lcCompiledAhead) << "cannot compile" << url << component->errorString();
        m_components.append(component);
        added = true;
    }
    if (added)
        emit componentsChanged();
    updateLoading();
}

void CompiledAhead::watch(QQmlComponent *component)
{
    connect(component, &QQmlComponent::statusChanged, this, [this, component](QQmlComponent::Status status) {
        if (status == QQmlComponent::Error)
            qCWarning(lcCompiledAhead) << "cannot compile" << component->url() << component->errorString();
        updateLoading();
    });
}

QList<QObject *> CompiledAhead::components() const
{
    QList<QObject *> all;
    all.reserve(m_components.size());
    for (QQmlComponent *component : m_components)
        all.append(component);
    return all;
}

bool CompiledAhead::loading() const
{
    return m_loading;
}

void CompiledAhead::updateLoading()
{
    const bool loading = std::any_of(m_components.cbegin(), m_components.cend(),
                                     [](const QQmlComponent *component) { return component->isLoading(); });
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void CompiledAhead::finishPending()
{
    bool replaced = false;
    for (QQmlComponent *&component : m_components) {
        if (!component->isLoading())
            continue;
        // Asked for synchronously, the same file is finished on this thread:
        // the engine waits for the loader thread's work on it. The component
        // that started the compile would be told only at a later turn of the
        // event loop, so the finished one takes its place.
        auto *finished = new QQmlComponent(m_engine, component->url(), QQmlComponent::PreferSynchronous);
        if (finished->isError())
            qCWarning(lcCompiledAhead) << "cannot compile" << finished->url() << finished->errorString();
        else if (finished->isLoading())
            qCWarning(lcCompiledAhead) << "still compiling" << finished->url();
        delete component;
        component = finished;
        if (!m_goingAway)
            watch(finished);
        replaced = true;
    }
    if (replaced && !m_goingAway) {
        emit componentsChanged();
        updateLoading();
    }
}

void CompiledAhead::finishAll(QQmlEngine &engine)
{
    const QList<CompiledAhead *> all = holders();
    for (CompiledAhead *holder : all) {
        if (holder->m_engine == &engine)
            holder->finishPending();
    }
}

} // namespace quelt::nav
