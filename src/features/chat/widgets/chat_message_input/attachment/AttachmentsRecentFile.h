#pragma once

#include <BaseFile.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QSettings;

namespace quelt::chat {

// One recently sent file, as the gallery popup lists it. The path is the
// record's identity; `size` is the display text made when the record was.
struct AttachmentsRecentFile {
    QString path;
    QString size;
    QString name;
    QDateTime added;
    // After the last dot of the file name, without it; empty without a dot.
    QString extension;
    QString mimeType;
    // The photo-library asset the file came from. The desktop has no photo
    // library: records made here leave it empty, records stored elsewhere
    // keep theirs.
    std::optional<QString> assetEntityId;

    bool isImage() const { return mimeType.startsWith(QLatin1String("image")); }
    bool isVideo() const { return mimeType.startsWith(QLatin1String("video")); }

    // The record for an attachment handed to sending at `now`.
    static AttachmentsRecentFile fromBaseFile(const BaseFile &file, const QDateTime &now);
    // The part of the path's last segment after its last dot; empty
    // without a dot.
    static QString extensionOf(const QString &path);
    // What a tile without thumbnail shows: "." and the part after the last
    // dot, or the whole name when it has no dot ("README" -> ".README").
    static QString extensionLabel(const QString &fileName);

    // One JSON object with the keys in the stored order; nothing for a text
    // that is not a valid record.
    QString toJson() const;
    static std::optional<AttachmentsRecentFile> fromJson(const QString &text);

    friend bool operator==(const AttachmentsRecentFile &, const AttachmentsRecentFile &) = default;
};

// The recent list in the preferences, newest first. One list for the whole
// installation, shared by every signed-in account (records stored by
// earlier versions live under this key).
class AttachmentsRecentStore {
public:
    static inline const QString key = QStringLiteral("attachments_recent_files");

    // Invalid elements are skipped; a path stored twice keeps the place of
    // its first element and the content of its last.
    // `texts`, when given, receives the stored text of each record kept.
    static QList<AttachmentsRecentFile> decode(const QStringList &stored, QStringList *texts = nullptr);
    static QStringList encode(const QList<AttachmentsRecentFile> &records);

    static QList<AttachmentsRecentFile> read(QSettings &preferences);
    static void write(QSettings &preferences, const QList<AttachmentsRecentFile> &records);
};

} // namespace quelt::chat
