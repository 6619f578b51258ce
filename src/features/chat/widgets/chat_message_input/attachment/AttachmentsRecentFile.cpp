#include "AttachmentsRecentFile.h"

#include <FileUtils.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace quelt::chat {

namespace {

QString lastSegment(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// A JSON string literal, escaped as the JSON writer escapes.
QString quoted(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[" + literal + "]"
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The stored form keeps local time with a fractional part of six digits
// and no zone.
QString isoLocal(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

} // namespace

QString AttachmentsRecentFile::extensionOf(const QString &path)
{
    const QString name = lastSegment(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString AttachmentsRecentFile::extensionLabel(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return QLatin1Char('.') + (dot < 0 ? fileName : fileName.mid(dot + 1));
}

AttachmentsRecentFile AttachmentsRecentFile::fromBaseFile(const BaseFile &file, const QDateTime &now)
{
    AttachmentsRecentFile record;
    record.path = file.path;
    record.size = FileUtils::sizeInHumanReadableString(file.size);
    record.name = file.name;
    record.added = now.toLocalTime();
    record.extension = extensionOf(file.path);
    record.mimeType = file.mimeType;
    if (!file.id.isEmpty() && file.id != file.path)
        record.assetEntityId = file.id;
    return record;
}

QString AttachmentsRecentFile::toJson() const
{
    QString out;
    out.reserve(160 + path.size() * 2 + name.size());
    out += QStringLiteral("{\"path\":") + quoted(path);
    out += QStringLiteral(",\"size\":") + quoted(size);
    out += QStringLiteral(",\"name\":") + quoted(name);
    out += QStringLiteral(",\"added\":") + quoted(isoLocal(added));
    out += QStringLiteral(",\"extension\":") + quoted(extension);
    out += QStringLiteral(",\"mimeType\":") + quoted(mimeType);
    out += QStringLiteral(",\"assetEntityId\":") + (assetEntityId ? quoted(*assetEntityId) : QStringLiteral("null"));
    out += QLatin1Char('}');
    return out;
}

std::optional<AttachmentsRecentFile> AttachmentsRecentFile::fromJson(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    static const char *const textKeys[] = {"path", "size", "name", "added", "extension", "mimeType"};
    for (const char *key : textKeys) {
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    const QJsonValue asset = object.value(QLatin1String("assetEntityId"));
    if (!asset.isString() && !asset.isNull())
        return std::nullopt;
    AttachmentsRecentFile record;
    record.path = object.value(QLatin1String("path")).toString();
    if (record.path.isEmpty())
        return std::nullopt;
    record.added = QDateTime::fromString(object.value(QLatin1String("added")).toString(), Qt::ISODateWithMs);
    if (!record.added.isValid())
        return std::nullopt;
    record.added = record.added.toLocalTime();
    record.size = object.value(QLatin1String("size")).toString();
    record.name = object.value(QLatin1String("name")).toString();
    record.extension = object.value(QLatin1String("extension")).toString();
    record.mimeType = object.value(QLatin1String("mimeType")).toString();
    if (asset.isString())
        record.assetEntityId = asset.toString();
    return record;
}

QList<AttachmentsRecentFile> AttachmentsRecentStore::decode(const QStringList &stored)
{
    QList<AttachmentsRecentFile> records;
    records.reserve(stored.size());
    QHash<QString, qsizetype> index;
    index.reserve(stored.size());
    for (const QString &text : stored) {
        std::optional<AttachmentsRecentFile> record = AttachmentsRecentFile::fromJson(text);
        if (!record)
            continue;
        const auto found = index.constFind(record->path);
        if (found != index.cend()) {
            records[*found] = std::move(*record);
            continue;
        }
        index.insert(record->path, records.size());
        records << std::move(*record);
    }
    return records;
}

QStringList AttachmentsRecentStore::encode(const QList<AttachmentsRecentFile> &records)
{
    QStringList out;
    out.reserve(records.size());
    for (const AttachmentsRecentFile &record : records)
        out << record.toJson();
    return out;
}

QList<AttachmentsRecentFile> AttachmentsRecentStore::read(QSettings &preferences)
{
    return decode(preferences.value(key).toStringList());
}

void AttachmentsRecentStore::write(QSettings &preferences, const QList<AttachmentsRecentFile> &records)
{
    preferences.setValue(key, encode(records));
    preferences.sync();
}

} // namespace quelt::chat
