/*
 * Carries one image message from its event to a picture path. Setting the event and completing the
 * component both lead to start(), which takes a remembered size and an in-memory file if there are
 * any, and otherwise queues a download. The alive flag marks one run of start() rather than the
 * whole object: each run replaces it, so the answer to an older message is dropped in the same way
 * as one that arrives after destruction. Sizes reported by the view go back to the storage.
 */
#include "ChatMessageAttachmentImageModel.h"

#include "IMediaStorage.h"
#include "MediaImageProvider.h"
#include "MediaPreviewViewModel.h"

#include <ResolverScope.h>

#include <QQmlEngine>

#include <cmath>

namespace quelt {

ChatMessageAttachmentImageModel::ChatMessageAttachmentImageModel(QObject *parent) : QObject(parent) {}

ChatMessageAttachmentImageModel::ChatMessageAttachmentImageModel(IMediaStorage *storage, QObject *parent)
    : QObject(parent), m_storage(storage)
{
}

ChatMessageAttachmentImageModel::~ChatMessageAttachmentImageModel() { *m_alive = false; }

void ChatMessageAttachmentImageModel::componentComplete()
{
    if (!m_storage) {
        if (Resolver *resolver = ResolverScope::find(this)) {
            m_heldStorage = resolver->resolveOrNull<IMediaStorage>();
            m_storage = m_heldStorage.get();
        }
    }
    if (QQmlEngine *engine = qmlEngine(this))
        MediaImageProvider::install(*engine);
    m_complete = true;
    // Begins the load for an event that was set before the storage was looked up; without an event
    // id it does nothing.
    start();
}

void ChatMessageAttachmentImageModel::setEvent(const QVariantMap &event)
{
    const matrix::MatrixEvent parsed = MediaPreviewViewModel::eventFromMap(event);
    m_eventMap = event;
    emit eventChanged();
    // Setting the same message again after its load began does not restart it. A change of either
    // id counts as a new message.
    if (parsed.eventId == m_event.eventId && parsed.transactionId == m_event.transactionId && m_started)
        return;
    m_event = parsed;
    m_started = false;
    start();
}

QString ChatMessageAttachmentImageModel::source() const { return MediaImageProvider::sourceFor(m_path, decodeSide); }

double ChatMessageAttachmentImageModel::minHeight() const
{
    if (m_path.isEmpty())
        return placeholderHeight;
    // An unknown size is QSizeF(), whose sides are -1, so a picture that has a path but no
    // reported size still gets the placeholder height.
    return m_displaySize.height() > 0 ? 0 : placeholderHeight;
}

void ChatMessageAttachmentImageModel::start()
{
    // m_started stays false on this exit, so a later call can still begin once the missing
    // condition is met.
    if (!m_complete || m_started || m_event.eventId.isEmpty())
        return;
    m_started = true;
    // A newer event for this view: an older load's answer is dropped.
    *m_alive = false;
    // Older loads hold the previous flag, which had to turn false first; replacing the pointer
    // alone would leave them with a true one.
    m_alive = std::make_shared<bool>(true);
    m_path.clear();
    m_error = false;
    m_loading = false;
    if (!m_storage) {
        m_error = true;
        emit stateChanged();
        return;
    }
    if (const auto size = m_storage->getDisplaySizeMatrixEventAttachment(m_event)) {
        m_displaySize = *size;
        emit displaySizeChanged();
    }
    // A hit finishes within this call, and loading stays false.
    if (const auto inMemory = m_storage->getMatrixEventAttachmentFromMemory(m_event, true)) {
        m_path = *inMemory;
        emit stateChanged();
        return;
    }
    m_loading = true;
    emit stateChanged();
    // The list sets a message's fields one after another: the download
    // waits a turn, so it is asked for the message as finally set.
    QMetaObject::invokeMethod(
        this,
        [this, alive = m_alive] {
            // The flag is false if a newer start() ran between queueing and this turn, so a
            // replaced message is not downloaded.
            if (*alive && m_loading && m_path.isEmpty())
                load(m_event);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> ChatMessageAttachmentImageModel::load(matrix::MatrixEvent event)
{
    auto alive = m_alive;
    IMediaStorage *storage = m_storage;
    const std::optional<QString> file = co_await storage->getMatrixEventAttachment(event, true);
    if (!*alive)
        co_return;
    m_loading = false;
    // No file gives an error and an empty path, which keeps minHeight() at the placeholder.
    m_error = !file.has_value();
    m_path = file.value_or(QString());
    emit stateChanged();
}

void ChatMessageAttachmentImageModel::reportSize(double width, double height)
{
    // NaN passes the comparisons with 0, so finiteness is tested separately.
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return;
    // With 200x100 known, 150x90 is ignored, but 210x80 is taken because it is wider. It replaces
    // both sides, so the stored height drops to 80.
    if (m_displaySize.isValid() && height <= m_displaySize.height() && width <= m_displaySize.width())
        return;
    m_displaySize = QSizeF(width, height);
    if (m_storage)
        m_storage->setDisplaySizeMatrixEventAttachment(m_event, m_displaySize);
    emit displaySizeChanged();
    // minHeight depends on the size but is announced by stateChanged, so both signals are needed.
    emit stateChanged();
}

} // namespace quelt
