/*
 * Backs one file row: it derives the texts from the stored event map and runs thumbnail loading,
 * opening and saving as coroutines over the storage, opener and picker services. Opening and
 * saving share the busy flag, so one of them runs at a time; thumbnail loading does not touch it.
 * The coroutines copy the shared alive flag before they suspend and test it after each wait,
 * before they use the object again. Results reach the view as signals.
 */
#include "ChatMessageAttachmentFileModel.h"

#include "AttachmentBubbleRules.h"
#include "IMediaManager.h"
#include "IMediaPicker.h"
#include "IMediaStorage.h"
#include "ISafeFileOpener.h"
#include "MediaImageProvider.h"
#include "MediaPreviewViewModel.h"
#include "S.h"
#include "SafeFileOpener.h"

#include <ResolverScope.h>

#include <QLoggingCategory>
#include <QQmlEngine>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcAttachmentFile, "quelt.chat.attachment", QtWarningMsg)

QString messageFor(SafeFileError error)
{
    const S s;
    switch (error) {
    case SafeFileError::NoApplication:
        return s.attachment_open_no_application();
    // These leave the switch for the general text below; a missing application is the one error
    // with a text of its own.
    case SafeFileError::NoAccount:
    case SafeFileError::CannotRead:
    case SafeFileError::CannotWrite:
        break;
    }
    return s.common_error_description();
}

} // namespace

ChatMessageAttachmentFileModel::ChatMessageAttachmentFileModel(QObject *parent) : QObject(parent) {}

ChatMessageAttachmentFileModel::ChatMessageAttachmentFileModel(IMediaStorage *storage, ISafeFileOpener *opener,
                                                               IMediaPicker *picker, QObject *parent)
    : QObject(parent), m_storage(storage), m_opener(opener), m_picker(picker)
{
}

// Suspended coroutines share ownership of this flag, so they can still read it once the object is
// gone and stop before using a member.
ChatMessageAttachmentFileModel::~ChatMessageAttachmentFileModel() { *m_alive = false; }

void ChatMessageAttachmentFileModel::componentComplete()
{
    // Services given to the constructor stay; just the null ones are looked up. The held pointers
    // keep the found services alive, while the rest of the class works through the raw ones.
    if (Resolver *resolver = ResolverScope::find(this)) {
        if (!m_storage) {
            m_heldStorage = resolver->resolveOrNull<IMediaStorage>();
            m_storage = m_heldStorage.get();
        }
        if (!m_opener) {
            m_heldOpener = resolver->resolveOrNull<ISafeFileOpener>();
            m_opener = m_heldOpener.get();
        }
        if (!m_picker) {
            if (auto manager = resolver->resolveOrNull<IMediaManager>()) {
                m_heldPicker = manager->picker();
                m_picker = m_heldPicker.get();
            }
        }
    }
    // An object that was not made in QML has no engine, and then no image provider is installed.
    if (QQmlEngine *engine = qmlEngine(this))
        MediaImageProvider::install(*engine);
    // An event set before this point was stored without a load, because the storage might not have
    // been found yet. The load that setEvent() skipped is made up for here.
    m_complete = true;
    if (hasImageThumbnail() && m_storage)
        loadThumbnail(m_event);
}

void ChatMessageAttachmentFileModel::setEvent(const QVariantMap &event)
{
    m_eventMap = event;
    m_event = MediaPreviewViewModel::eventFromMap(event);
    // The old path goes before the signals, so the row does not show the previous event's picture
    // while the new one loads.
    m_thumbnailPath.clear();
    emit eventChanged();
    emit thumbnailChanged();
    if (m_complete && hasImageThumbnail() && m_storage)
        loadThumbnail(m_event);
}

QString ChatMessageAttachmentFileModel::title() const
{
    return AttachmentBubbleRules::title(m_eventMap.value(QStringLiteral("content")).toMap());
}

QString ChatMessageAttachmentFileModel::sizeText() const
{
    return AttachmentBubbleRules::sizeText(m_eventMap.value(QStringLiteral("content")).toMap());
}

bool ChatMessageAttachmentFileModel::hasImageThumbnail() const
{
    return AttachmentBubbleRules::hasImageThumbnail(m_eventMap.value(QStringLiteral("content")).toMap());
}

QString ChatMessageAttachmentFileModel::thumbnailSource() const
{
    return MediaImageProvider::sourceFor(m_thumbnailPath, 96);
}

QString ChatMessageAttachmentFileModel::fileName() const
{
    // A missing or non-string "filename" reads as empty and falls back to the body; if that is
    // missing too, the name is empty.
    const QString name = m_event.content.value(QStringLiteral("filename")).toString();
    return name.isEmpty() ? m_event.content.value(QStringLiteral("body")).toString() : name;
}

// The event is taken by value because m_event can be replaced while this waits for the storage.
QCoro::Task<> ChatMessageAttachmentFileModel::loadThumbnail(matrix::MatrixEvent event)
{
    auto alive = m_alive;
    IMediaStorage *storage = m_storage;
    // A hit in memory is answered without suspending, so the picture is set before the caller
    // continues.
    if (const auto inMemory = storage->getMatrixEventAttachmentFromMemory(event, true)) {
        m_thumbnailPath = *inMemory;
        emit thumbnailChanged();
        co_return;
    }
    const std::optional<QString> file = co_await storage->getMatrixEventAttachment(event, true);
    // The flag must be tested first, since m_event belongs to the object. A different event id
    // means the row was given another message during the wait. A missing file leaves the path
    // empty and sends no failure.
    if (!*alive || event.eventId != m_event.eventId || !file)
        co_return;
    m_thumbnailPath = *file;
    emit thumbnailChanged();
}

void ChatMessageAttachmentFileModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void ChatMessageAttachmentFileModel::open()
{
    // A second tap during a running open or save is ignored, as is an event without an id.
    if (m_busy || m_event.eventId.isEmpty())
        return;
    if (!m_storage || !m_opener) {
        emit failed(S().common_error_description());
        return;
    }
    // The coroutine starts at once and goes on although its task is dropped. Busy is therefore set
    // before open() returns, which blocks a quick second tap.
    openFile(m_event, fileName());
}

QCoro::Task<> ChatMessageAttachmentFileModel::openFile(matrix::MatrixEvent event, QString name)
{
    auto alive = m_alive;
    IMediaStorage *storage = m_storage;
    ISafeFileOpener *opener = m_opener;
    setBusy(true);
    // The false asks for the attachment itself; the thumbnail load passes true.
    const std::optional<QString> path = co_await storage->getMatrixEventAttachment(event, false);
    if (!*alive)
        co_return;
    if (!path) {
        setBusy(false);
        emit failed(S().common_error_description());
        co_return;
    }
    // This value stands if openFile() throws, so an exception ends in the same failure branch as a
    // reported error.
    SafeFileOpenResult result = SafeFileFailed{SafeFileError::CannotRead};
    try {
        result = co_await opener->openFile(*path, name);
    } catch (const std::exception &error) {
        qCWarning(lcAttachmentFile) << "opening an attachment failed:" << error.what();
    }
    if (!*alive)
        co_return;
    // Busy is cleared before the outcome is sent: a handler of refused() that calls saveAs()
    // directly would otherwise be turned away by the busy check.
    setBusy(false);
    if (std::holds_alternative<SafeFileOpened>(result)) {
        emit opened();
    } else if (const auto *refusal = std::get_if<SafeFileRefused>(&result)) {
        emit refused(refusal->mimeType);
    } else {
        const auto error = std::get<SafeFileFailed>(result).error;
        qCWarning(lcAttachmentFile) << "an attachment could not be opened:" << int(error);
        emit failed(messageFor(error));
    }
}

void ChatMessageAttachmentFileModel::saveAs()
{
    if (m_busy || m_event.eventId.isEmpty())
        return;
    if (!m_storage || !m_opener || !m_picker) {
        emit failed(S().common_error_description());
        return;
    }
    // The name is computed now and passed by value, so the save keeps the message it was started
    // for even if the row gets another event while the dialog is open.
    saveFile(m_event, fileName());
}

QCoro::Task<> ChatMessageAttachmentFileModel::saveFile(matrix::MatrixEvent event, QString name)
{
    auto alive = m_alive;
    IMediaStorage *storage = m_storage;
    ISafeFileOpener *opener = m_opener;
    IMediaPicker *picker = m_picker;
    setBusy(true);
    std::optional<QString> target;
    try {
        // The sender's name, suggested without its folders or controls.
        target = co_await picker->pickSaveFile(S().chats_save_file_dialog_title(), SafeFileOpener::safeFileName(name));
    } catch (const std::exception &error) {
        qCWarning(lcAttachmentFile) << "the save dialog failed:" << error.what();
    }
    if (!*alive)
        co_return;
    // No target, or an empty one, ends the save without a failure text. The attachment is
    // requested after this test, so nothing is downloaded for a dismissed dialog.
    if (!target || target->isEmpty()) {
        setBusy(false);
        co_return;
    }
    const std::optional<QString> path = co_await storage->getMatrixEventAttachment(event, false);
    if (!*alive)
        co_return;
    if (!path) {
        setBusy(false);
        emit failed(S().common_error_description());
        co_return;
    }
    // As in openFile(), the preset failure covers an exception from the opener.
    SafeFileSaveResult result = SafeFileFailed{SafeFileError::CannotWrite};
    try {
        result = co_await opener->saveCopy(*path, *target);
    } catch (const std::exception &error) {
        qCWarning(lcAttachmentFile) << "saving an attachment failed:" << error.what();
    }
    if (!*alive)
        co_return;
    // Cleared before the signals, so a handler can start another open or save at once.
    setBusy(false);
    if (std::holds_alternative<SafeFileSaved>(result))
        emit saved();
    else
        emit failed(messageFor(std::get<SafeFileFailed>(result).error));
}

} // namespace quelt
