/*
 * Serves recent attachment files to a list view, one row per record. The owner replaces the whole
 * list through setRecords, and data() builds each value from the record when the view asks for it.
 * Selection state is not stored here: number and limit are asked from the injected callbacks on
 * each read, so the owner has to call selectionChanged after the selection changes or the view
 * keeps its old values.
 */
#include "AttachmentsRecentModel.h"

#include <AttachmentFileBuilder.h>
#include <DateTimeExtension.h>
#include <Texts.h>

#include <QUrl>

namespace quelt::chat {

AttachmentsRecentModel::AttachmentsRecentModel(SelectionNumber number, MaxSelected maxSelected,
                                               std::function<QDateTime()> now, QObject *parent)
    : QAbstractListModel(parent)
    , m_number(std::move(number))
    , m_maxSelected(std::move(maxSelected))
    , m_now(std::move(now))
{
}

AttachmentsRecentModel::~AttachmentsRecentModel() = default;

void AttachmentsRecentModel::setRecords(QList<AttachmentsRecentFile> records)
{
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

void AttachmentsRecentModel::selectionChanged()
{
    // With no rows, index(0) would be invalid, so nothing is emitted. All rows are reported
    // because one change can renumber others or flip the enabled state of every unselected row.
    if (!m_records.isEmpty())
        emit dataChanged(index(0), index(int(m_records.size()) - 1), {NumberRole, EnabledRole});
}

const AttachmentsRecentFile *AttachmentsRecentModel::recordAt(int row) const
{
    // The pointer leads into m_records, so it must not be kept across setRecords.
    return row >= 0 && row < m_records.size() ? &m_records[row] : nullptr;
}

int AttachmentsRecentModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(m_records.size());
}

QString AttachmentsRecentModel::fileTypeText(const AttachmentsRecentFile &record, const Texts &texts)
{
    const QString extension = record.extension.toUpper();
    if (record.mimeType.startsWith(QLatin1String("image")))
        return texts.attachments_gallery_file_type_image(extension);
    if (record.isVideo())
        return texts.attachments_gallery_file_type_video(extension);
    return texts.attachments_gallery_file_type_any(extension);
}

QVariant AttachmentsRecentModel::data(const QModelIndex &index, int role) const
{
    const AttachmentsRecentFile *record = recordAt(index.row());
    if (!record || index.parent().isValid())
        return {};
    switch (role) {
    case PathRole: return record->path;
    case NameRole: return record->name;
    case SubtitleRole: {
        // Made on first use: opening a composer does not pay for it.
        if (!m_texts)
            m_texts = new Texts(const_cast<AttachmentsRecentModel *>(this));
        const Texts *texts = m_texts;
        const TextLookup lookup = [texts](const QString &key) {
            return texts->property(key.toLatin1().constData()).toString();
        };
        // The injected clock lets the caller fix the time that send times are measured against;
        // without one the system clock is used.
        const QDateTime now = m_now ? m_now() : QDateTime::currentDateTime();
        return sendTime(record->added, now, lookup) + QStringLiteral(" · ")
               + record->size + QStringLiteral(" · ") + fileTypeText(*record, *texts);
    }
    case ExtensionLabelRole: return QStringLiteral(".") + record->extension;
    case IsImageRole: return record->isImage();
    case FileUrlRole: return QUrl::fromLocalFile(record->path);
    case ImageUrlRole:
        // Only a regular file is handed to the image loader: a FIFO put in
        // the file's place would hold its thread for ever.
        return record->isImage() && isRegularFile(record->path) ? QUrl::fromLocalFile(record->path) : QUrl();
    case NumberRole: {
        // Both a missing callback and an unselected file end as 0.
        const std::optional<int> number = m_number ? m_number(record->path) : std::nullopt;
        return number.value_or(0);
    }
    case EnabledRole: {
        // A selected row stays enabled at the limit, so that it can still be deselected. With the
        // limit reached, a selected file gives true and any other false; without a limit callback
        // every row is enabled.
        const bool selected = m_number && m_number(record->path).has_value();
        return selected || !(m_maxSelected && m_maxSelected());
    }
    default: return {};
    }
}

QHash<int, QByteArray> AttachmentsRecentModel::roleNames() const
{
    return {{PathRole, "path"},           {NameRole, "name"},       {SubtitleRole, "subtitle"},
            {ExtensionLabelRole, "extensionLabel"}, {IsImageRole, "isImage"}, {FileUrlRole, "fileUrl"},
            {NumberRole, "number"},       {EnabledRole, "enabled"},  {ImageUrlRole, "imageUrl"}};
}

} // namespace quelt::chat
