#include "MediaPreviewViewModel.h"

#include "MatrixEvent.h"

#include "DateTimeExtension.h"
#include "IMediaManager.h"
#include "IMediaPicker.h"
#include "IMediaStorage.h"
#include "MediaImageProvider.h"
#include "MediaPreviewHelper.h"
#include "S.h"

#include <ResolverScope.h>

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMimeData>
#include <QQmlEngine>
#include <QSaveFile>
#include <QtConcurrent>

#include <QCoroFuture>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcMediaPreview, "quelt.chat.media_preview", QtWarningMsg)

// The preview never decodes a file bigger than this to put it on the
// clipboard; larger ones go as a file reference.
constexpr qint64 kClipboardImageBytes = 64ll * 1024 * 1024;

QByteArray leadingBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(12);
}

struct ReadResult {
    QByteArray bytes;
    bool ok = false;
};

ReadResult readAll(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > limit)
        return {file.read(12), true};
    return {file.readAll(), true};
}

// Copies through a temporary file beside the target, so a failed write
// never leaves half a file under the chosen name.
bool writeCopy(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            return false;
    }
    return in.error() == QFileDevice::NoError && out.commit();
}

} // namespace

MediaPreviewViewModel::MediaPreviewViewModel(QObject *parent) : QObject(parent) {}

MediaPreviewViewModel::MediaPreviewViewModel(IMediaStorage *storage, IMediaPicker *picker, QObject *parent)
    : QObject(parent), m_storage(storage), m_picker(picker)
{
}

MediaPreviewViewModel::~MediaPreviewViewModel() { *m_alive = false; }

void MediaPreviewViewModel::componentComplete()
{
    if (!m_storage) {
        if (Resolver *resolver = ResolverScope::find(this)) {
            m_heldStorage = resolver->resolveOrNull<IMediaStorage>();
            m_storage = m_heldStorage.get();
            if (!m_picker) {
                if (auto manager = resolver->resolveOrNull<IMediaManager>()) {
                    m_heldPicker = manager->picker();
                    m_picker = m_heldPicker.get();
                }
            }
        }
    }
    if (QQmlEngine *engine = qmlEngine(this))
        MediaImageProvider::install(*engine);
    open();
}

matrix::MatrixEvent MediaPreviewViewModel::eventFromMap(const QVariantMap &map)
{
    matrix::MatrixEvent event;
    event.eventId = map.value(QStringLiteral("eventId")).toString();
    event.transactionId = map.value(QStringLiteral("transactionId")).toString();
    event.roomId = map.value(QStringLiteral("roomId")).toString();
    event.sender = map.value(QStringLiteral("sender")).toString();
    event.type = QStringLiteral("m.room.message");
    event.content = QJsonObject::fromVariantMap(map.value(QStringLiteral("content")).toMap());
    const QVariant time = map.value(QStringLiteral("time"));
    if (time.canConvert<QDateTime>() && time.toDateTime().isValid())
        event.originServerTs = time.toDateTime().toMSecsSinceEpoch();
    return event;
}

void MediaPreviewViewModel::setEvent(const QVariantMap &event)
{
    m_eventMap = event;
    m_event = std::make_unique<matrix::MatrixEvent>(eventFromMap(event));
    if (!m_time.isValid() && m_event->originServerTs > 0)
        m_time = QDateTime::fromMSecsSinceEpoch(m_event->originServerTs);
    emit eventChanged();
    if (m_opened) {
        m_opened = false;
        open();
    }
}

void MediaPreviewViewModel::setRoomName(const QString &name)
{
    if (name == m_roomName)
        return;
    m_roomName = name;
    emit eventChanged();
}

void MediaPreviewViewModel::setSenderName(const QString &name)
{
    if (name == m_senderName)
        return;
    m_senderName = name;
    emit eventChanged();
}

void MediaPreviewViewModel::setTime(const QDateTime &time)
{
    if (time == m_time)
        return;
    m_time = time;
    emit eventChanged();
}

QString MediaPreviewViewModel::sendTimeText() const
{
    if (!m_time.isValid())
        return {};
    const S s;
    const TextLookup lookup = [s](const QString &key) {
        if (key == QLatin1String("chat_main_date_today"))
            return s.chat_main_date_today();
        if (key == QLatin1String("chat_main_date_yesterday"))
            return s.chat_main_date_yesterday();
        return key;
    };
    return sendTime(m_time.toLocalTime(), QDateTime::currentDateTime(), lookup);
}

QString MediaPreviewViewModel::fullSource() const { return MediaImageProvider::sourceFor(m_fullPath, 0); }

QString MediaPreviewViewModel::thumbnailSource() const
{
    return MediaImageProvider::sourceFor(m_thumbnailPath, 0);
}

void MediaPreviewViewModel::open()
{
    if (m_opened || !m_storage || !m_event || m_event->eventId.isEmpty())
        return;
    m_opened = true;
    m_fullPath = m_storage->getMatrixEventAttachmentFromMemory(*m_event, false).value_or(QString());
    m_thumbnailPath = m_storage->getMatrixEventAttachmentFromMemory(*m_event, true).value_or(QString());
    emit filesChanged();
    if (m_fullPath.isEmpty()) {
        m_loading = true;
        emit loadingChanged();
        load(*m_event);
    }
}

QCoro::Task<> MediaPreviewViewModel::load(matrix::MatrixEvent event)
{
    auto alive = m_alive;
    IMediaStorage *storage = m_storage;
    const std::optional<QString> file = co_await storage->getMatrixEventAttachment(event, false);
    if (!*alive || !m_event || event.eventId != m_event->eventId)
        co_return;
    if (file) {
        m_fullPath = *file;
        emit filesChanged();
    }
    m_loading = false;
    emit loadingChanged();
}

QString MediaPreviewViewModel::suggestedFileName() const
{
    const QDateTime local = m_time.isValid() ? m_time.toLocalTime() : QDateTime::currentDateTime();
    return MediaPreviewHelper::fileName(m_roomName, m_senderName, local, m_fullPath, leadingBytes(m_fullPath));
}

void MediaPreviewViewModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void MediaPreviewViewModel::copy()
{
    if (m_fullPath.isEmpty())
        return;
    copyFile(m_fullPath);
}

QCoro::Task<> MediaPreviewViewModel::copyFile(QString path)
{
    auto alive = m_alive;
    const ReadResult read = co_await QtConcurrent::run(readAll, path, kClipboardImageBytes);
    if (!*alive)
        co_return;
    if (!read.ok) {
        qCWarning(lcMediaPreview) << "the file to copy could not be read";
        emit failed(S().attachments_error_read_file());
        co_return;
    }
    const bool image = !MediaPreviewHelper::clipboardImageExtension(path, read.bytes).isEmpty()
        && QFileInfo(path).size() <= kClipboardImageBytes;
    QMimeData *data = nullptr;
    if (image) {
        data = MediaPreviewHelper::clipboardData(path, read.bytes);
    } else {
        data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path)});
    }
    QGuiApplication::clipboard()->setMimeData(data);
    emit copied(image, suggestedFileName());
}

void MediaPreviewViewModel::save()
{
    if (m_fullPath.isEmpty() || m_busy)
        return;
    saveFile(m_fullPath, suggestedFileName());
}

QCoro::Task<> MediaPreviewViewModel::saveFile(QString path, QString suggestedName)
{
    auto alive = m_alive;
    IMediaPicker *picker = m_picker;
    if (!picker)
        co_return;
    setBusy(true);
    std::optional<QString> target;
    try {
        target = co_await picker->pickSaveFile(S().chats_save_file_dialog_title(), suggestedName);
    } catch (const std::exception &error) {
        qCWarning(lcMediaPreview) << "the save dialog failed:" << error.what();
        if (*alive) {
            setBusy(false);
            emit failed(S().common_error_description());
        }
        co_return;
    }
    if (!*alive)
        co_return;
    if (!target || target->isEmpty()) {
        setBusy(false);
        co_return;
    }
    const bool written = co_await QtConcurrent::run(writeCopy, path, *target);
    if (!*alive)
        co_return;
    setBusy(false);
    if (!written) {
        qCWarning(lcMediaPreview) << "the file could not be written";
        emit failed(S().common_error_description());
        co_return;
    }
    emit saved();
}

} // namespace quelt
