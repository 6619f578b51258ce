/*
 * Logs start-up milestones by first finding the awaited screen in the item tree and then waiting
 * for a frame to be swapped. Scope changes, client signals and frames lead to check(), which arms
 * the ready line once the first screen has its data and asks for a repaint. The frame handler then
 * logs the line with the time taken on the render thread. After that, frames look for
 * conversations in the same arm-and-log way. Apart from taking that time, the work is done on the
 * UI thread.
 */
#include "StartupTrace.h"

#include "AppStartup.h"
#include "Matrix.h"

#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>

namespace quelt {

Q_LOGGING_CATEGORY(lcStartupTrace, "quelt.startup")

namespace {

// Walks the visual tree: pages of navigators are items of the window
// without being QObject children of its content item.
QQuickItem *visibleItemNamed(QQuickItem *item, const QString &name)
{
    // An invisible item hides its whole subtree, so the search stops here, and pages kept alive in
    // the background are not reported.
    if (!item || !item->isVisible())
        return nullptr;
    // An item without a size shows nothing itself, but its children may, so they are still
    // searched, depth first.
    if (item->objectName() == name && item->width() > 0 && item->height() > 0)
        return item;
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = visibleItemNamed(child, name))
            return found;
    return nullptr;
}

QQuickItem *visibleItemNamed(QQuickWindow *window, const QString &name)
{
    return window ? visibleItemNamed(window->contentItem(), name) : nullptr;
}

} // namespace

// Being set is enough: an empty value or "0" turns the trace on too.
bool StartupTrace::requested() { return qEnvironmentVariableIsSet(environmentVariable); }

double StartupTrace::nowMs()
{
    using namespace std::chrono;
    // The clock counts from an arbitrary point, so a value means something only against another
    // reading of the same clock. 1,500,000 ns gives 1.5.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

StartupTrace::StartupTrace(QQuickWindow *window, AppStartup &startup, Matrix &matrix, QObject *parent)
    : QObject(parent), m_window(window), m_startup(startup), m_matrix(matrix)
{
    // The category is quiet at info level by default; asked for, it speaks.
    const_cast<QLoggingCategory &>(lcStartupTrace()).setEnabled(QtInfoMsg, true);
    // Without a window nothing is connected, and the object stays idle.
    if (!window)
        return;
    // Emitted on the render thread: the time is taken there, the rest
    // happens on the UI thread.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            const double at = nowMs();
            QMetaObject::invokeMethod(this, [this, at] { onFrameSwapped(at); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // The client is watched anew before the check, so that signals arriving after a check that
    // came too early are not missed.
    connect(&startup, &AppStartup::scopeChanged, this, [this] {
        watchClient();
        check();
    });
    // These two only move the connections; the check itself follows with the next room, sync or
    // frame signal.
    connect(&matrix, &Matrix::currentClientChanged, this, &StartupTrace::watchClient);
    connect(&matrix, &Matrix::initFinished, this, &StartupTrace::watchClient);
    // Start-up may be further on than the window shows yet.
    QMetaObject::invokeMethod(
        this,
        [this] {
            watchClient();
            check();
        },
        Qt::QueuedConnection);
}

void StartupTrace::watchClient()
{
    // Dropping the old connections first keeps a former account from triggering checks and
    // repeated calls from stacking up duplicates. Disconnecting one that was never made does
    // nothing.
    disconnect(m_roomsConnection);
    disconnect(m_syncConnection);
    if (m_matrix.clientNames().isEmpty())
        return;
    matrix::MatrixClient *client = m_matrix.client();
    m_roomsConnection = connect(client, &matrix::MatrixClient::roomsLoaded, this, &StartupTrace::check);
    m_syncConnection = connect(client, &matrix::MatrixClient::synced, this, &StartupTrace::check);
}

void StartupTrace::onFrameSwapped(double at)
{
    if (!m_firstFrameLogged) {
        m_firstFrameLogged = true;
        qCInfo(lcStartupTrace).noquote() << QStringLiteral("startup-trace first-frame %1").arg(at, 0, 'f', 3);
    }
    if (m_armed.exchange(false) && !m_readyLogged) {
        m_readyLogged = true;
        qCInfo(lcStartupTrace).noquote() << QStringLiteral("startup-trace ready %1 %2 rooms=%3")
                                                .arg(m_armedScope)
                                                .arg(at, 0, 'f', 3)
                                                .arg(m_armedRooms);
        // The ready frame is not searched for a conversation; that begins with the frame after it.
        return;
    }
    if (m_conversationArmed.exchange(false)) {
        qCInfo(lcStartupTrace).noquote()
            << QStringLiteral("startup-trace room-shown %1 rows=%2").arg(at, 0, 'f', 3).arg(m_conversationRows);
        return;
    }
    if (m_readyLogged)
        checkConversation();
    else
        check();
}

void StartupTrace::checkConversation()
{
    QQuickItem *messages = visibleItemNamed(m_window, QStringLiteral("conversationMessages"));
    // The pointer clears itself when its item is destroyed. The same list is not reported twice in
    // a row, but going from one list to another and back reports the first again.
    if (!messages || messages == m_shownConversation)
        return;
    const QObject *view = messages->property("listView").value<QObject *>();
    // A missing view or property reads as zero rows, which leaves the conversation unreported
    // until a later frame finds some.
    const int rows = view ? view->property("count").toInt() : 0;
    if (rows == 0)
        return;
    m_shownConversation = messages;
    m_conversationRows = rows;
    m_conversationArmed = true;
    // An idle window swaps no frames, so without this request the armed line could wait
    // indefinitely.
    m_window->update();
}

void StartupTrace::check()
{
    // Once armed, the scope and room count stay as they are until the line is logged.
    if (m_readyLogged || m_armed || !m_window)
        return;
    const QString scope = m_startup.scope();
    if (scope == QLatin1String("signedOut")) {
        if (!visibleItemNamed(m_window, QStringLiteral("welcomeScreen")))
            return;
        m_armedRooms = 0;
    } else if (scope == QLatin1String("signedIn")) {
        if (m_matrix.clientNames().isEmpty())
            return;
        const matrix::MatrixClient *client = m_matrix.client();
        // Rooms from the store, or, with none stored, the first sync's answer.
        const bool hasData = client->areRoomsLoaded() && (!client->rooms().isEmpty() || client->hasSynced());
        QQuickItem *home = hasData ? visibleItemNamed(m_window, QStringLiteral("homeScreen")) : nullptr;
        if (!home)
            return;
        m_armedRooms = static_cast<int>(client->rooms().size());
        // Where the home shows a chat list, its rows are the data.
        if (QQuickItem *list = visibleItemNamed(home, QStringLiteral("allChatsList")))
            if (m_armedRooms > 0 && list->property("count").toInt() == 0)
                return;
    } else {
        // Any other scope has no first screen to wait for; a scope change or the next frame brings
        // the check back.
        return;
    }
    m_armedScope = scope;
    m_armed = true;
    m_window->update();
}

} // namespace quelt
