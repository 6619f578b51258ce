#pragma once

#include "AttachmentsRecentFile.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quelt {
class Texts;
}

namespace quelt::chat {

// The recent files as the gallery popup lists them, newest first. Row texts
// are made when a row is shown, so a long list costs nothing until scrolled.
class AttachmentsRecentModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the attachments provider")

public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        NameRole,
        // send time · size · file type
        SubtitleRole,
        // "." + extension
        ExtensionLabelRole,
        IsImageRole,
        FileUrlRole,
        // The selection number, 0 when not selected.
        NumberRole,
        // False when five files are selected and this one is not.
        EnabledRole,
        // The picture to show for an image record whose file is a regular
        // file; empty otherwise.
        ImageUrlRole,
    };

    using SelectionNumber = std::function<std::optional<int>(const QString &path)>;
    using MaxSelected = std::function<bool()>;

    AttachmentsRecentModel(SelectionNumber number, MaxSelected maxSelected, std::function<QDateTime()> now,
                           QObject *parent = nullptr);
    ~AttachmentsRecentModel() override;

    void setRecords(QList<AttachmentsRecentFile> records);
    // The selection changed: numbers and enabled flags are read again.
    void selectionChanged();
    const AttachmentsRecentFile *recordAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "PDF file", "PNG image", "MP4 video" in the current language.
    static QString fileTypeText(const AttachmentsRecentFile &record, const Texts &texts);

private:
    QList<AttachmentsRecentFile> m_records;
    SelectionNumber m_number;
    MaxSelected m_maxSelected;
    std::function<QDateTime()> m_now;
    mutable Texts *m_texts = nullptr;
};

} // namespace quelt::chat
