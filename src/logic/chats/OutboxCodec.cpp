#include "OutboxCodec.h"

#include <QJsonObject>

namespace quelt::OutboxCodec {

namespace {

QString key(const char *name) { return QString::fromLatin1(name); }

void putText(QJsonObject &object, const char *name, const std::optional<QString> &value)
{
    if (value)
        object.insert(key(name), *value);
}

std::optional<QString> text(const QJsonObject &object, const char *name)
{
    const auto value = object.value(key(name));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

void putEvent(QJsonObject &object, const char *name, const std::optional<matrix::MatrixEvent> &event)
{
    if (event)
        object.insert(key(name), event->json.object());
}

std::optional<matrix::MatrixEvent> event(const QJsonObject &object, const char *name, const QString &roomId)
{
    const auto value = object.value(key(name));
    if (!value.isObject())
        return std::nullopt;
    return matrix::MatrixEvent::fromJson(value.toObject(), roomId, matrix::MatrixEvent::Shape::Room);
}

QJsonObject fileObject(const AttachmentFile &file)
{
    const BaseFile &base = baseOf(file);
    QJsonObject out{{key("kind"), std::holds_alternative<Photo>(file) ? key("photo") : key("media")},
                    {key("id"), base.id},
                    {key("name"), base.name},
                    {key("mimeType"), base.mimeType},
                    {key("size"), double(base.size)}};
    // Without bytes the file goes out from its path (the outbox's own copy).
    if (base.bytes.isEmpty() && !base.path.isEmpty())
        out.insert(key("path"), base.path);
    if (base.thumbnail) {
        out.insert(key("thumbnail"), QJsonObject{{key("bytes"), QString::fromLatin1(base.thumbnail->bytes.toBase64())},
                                                 {key("name"), base.thumbnail->name},
                                                 {key("mimeType"), base.thumbnail->mimeType},
                                                 {key("width"), base.thumbnail->width},
                                                 {key("height"), base.thumbnail->height}});
    }
    return out;
}

AttachmentFile fileFrom(const QJsonObject &object, QByteArray bytes)
{
    BaseFile base;
    base.id = object.value(key("id")).toString();
    base.name = object.value(key("name")).toString();
    base.mimeType = object.value(key("mimeType")).toString();
    base.size = qint64(object.value(key("size")).toDouble());
    base.path = object.value(key("path")).toString();
    base.bytes = std::move(bytes);
    const auto thumbnail = object.value(key("thumbnail")).toObject();
    if (!thumbnail.isEmpty()) {
        base.thumbnail = ImageThumbnail{QByteArray::fromBase64(thumbnail.value(key("bytes")).toString().toLatin1()),
                                        thumbnail.value(key("name")).toString(),
                                        thumbnail.value(key("mimeType")).toString(),
                                        thumbnail.value(key("width")).toInt(), thumbnail.value(key("height")).toInt()};
    }
    if (object.value(key("kind")).toString() == key("photo")) {
        Photo photo;
        static_cast<BaseFile &>(photo) = std::move(base);
        return photo;
    }
    MediaFile media;
    static_cast<BaseFile &>(media) = std::move(base);
    return media;
}

} // namespace

matrix::OutboxRecord toRecord(const ProcessingMessageData &data, const QString &messageUuid, bool failed,
                              SendFailure failure)
{
    QJsonObject message{{key("uuid"), data.uuid},
                        {key("message"), messageUuid},
                        {key("group"), data.groupUuid},
                        {key("date"), double(data.date.toMSecsSinceEpoch())}};
    putText(message, "text", data.text);
    putText(message, "html", data.textHtml);
    putText(message, "threadRoot", data.threadRootEventId);
    putText(message, "threadLast", data.threadLastEventId);
    putText(message, "groupEvent", data.groupEventId);
    putEvent(message, "edit", data.editEvent);
    putEvent(message, "reply", data.replyEvent);
    matrix::OutboxRecord record;
    if (data.file) {
        message.insert(key("file"), fileObject(*data.file));
        record.file = baseOf(*data.file).bytes;
    }
    record.transactionId = data.txId;
    record.roomId = data.roomId;
    record.message = std::move(message);
    record.failed = failed;
    record.reason = failed ? QString::fromLatin1(SendRetryPolicy::failureName(failure)) : QString();
    return record;
}

std::optional<Entry> fromRecord(const matrix::OutboxRecord &record)
{
    const QJsonObject &m = record.message;
    if (record.transactionId.isEmpty() || record.roomId.isEmpty() || !m.value(key("uuid")).isString())
        return std::nullopt;
    Entry entry;
    ProcessingMessageData &data = entry.data;
    data.uuid = m.value(key("uuid")).toString();
    data.roomId = record.roomId;
    data.txId = record.transactionId;
    data.groupUuid = m.value(key("group")).toString();
    data.date = QDateTime::fromMSecsSinceEpoch(qint64(m.value(key("date")).toDouble())).toLocalTime();
    data.text = text(m, "text");
    data.textHtml = text(m, "html");
    data.threadRootEventId = text(m, "threadRoot");
    data.threadLastEventId = text(m, "threadLast");
    data.groupEventId = text(m, "groupEvent");
    data.editEvent = event(m, "edit", record.roomId);
    data.replyEvent = event(m, "reply", record.roomId);
    if (m.value(key("file")).isObject())
        data.file = fileFrom(m.value(key("file")).toObject(), record.file);
    if (!data.text && !data.file)
        return std::nullopt;
    entry.messageUuid = m.value(key("message")).toString();
    entry.failed = record.failed;
    entry.failure = record.failed ? SendRetryPolicy::failureFromName(record.reason.toLatin1().constData())
                                  : SendFailure::none;
    entry.order = record.order;
    return entry;
}

} // namespace quelt::OutboxCodec
