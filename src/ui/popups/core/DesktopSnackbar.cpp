#include "DesktopSnackbar.h"

#include <AnimationClock.h>

using quelt::AnimationClock;

#include <QLoggingCategory>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

namespace quelt::popups {

Q_LOGGING_CATEGORY(lcToast, "quelt.ui.toast")

DesktopSnackbar::DesktopSnackbar(QObject *parent) : QObject(parent) {}

DesktopSnackbar::~DesktopSnackbar()
{
    if (m_current)
        delete m_current.data();
}

void DesktopSnackbar::showText(QQuickItem *context, const QString &text)
{
    show(context, QStringLiteral("text"), text);
}

void DesktopSnackbar::showSuccess(QQuickItem *context, const QString &message)
{
    show(context, QStringLiteral("success"), message);
}

void DesktopSnackbar::clean()
{
    if (!m_current)
        return;
    m_current->setVisible(false);
    m_current->deleteLater();
    m_current = nullptr;
    emit currentChanged();
}

void DesktopSnackbar::show(QQuickItem *context, const QString &kind, const QString &text)
{
    clean();
    QQuickWindow *window = context ? context->window() : nullptr;
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    if (!window || !engine) {
        qCWarning(lcToast) << "a toast needs an item shown in a window";
        return;
    }
    if (!m_component || m_component->engine() != engine) {
        m_component = std::make_unique<QQmlComponent>(
            engine, QUrl(QStringLiteral("qrc:/qt/qml/Quelt/Ui/Popups/DesktopSnackbarView.qml")));
    }
    QObject *object = m_component->beginCreate(engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qCWarning(lcToast) << "toast view failed:" << m_component->errors();
        delete object;
        return;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setProperty("kind", kind);
    item->setProperty("text", text);
    item->setParentItem(window->contentItem());
    m_component->completeCreate();
    item->setZ(1e6);
    connect(item, SIGNAL(tapped()), this, SLOT(clean()));
    m_current = item;
    emit currentChanged();

    auto timer = AnimationClock::of(engine).createTimer();
    timer->setSingleShot(true);
    ClockTimer *raw = timer.get();
    connect(raw, &ClockTimer::timeout, this, [this, raw] {
        clean();
        for (auto &t : m_timers) {
            if (t.get() == raw)
                t.release()->deleteLater();
        }
        std::erase(m_timers, nullptr);
    });
    timer->start(kLifetime);
    m_timers.push_back(std::move(timer));
}

} // namespace quelt::popups
