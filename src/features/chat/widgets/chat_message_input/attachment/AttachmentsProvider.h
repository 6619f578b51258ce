#pragma once

#include "AttachmentsRecentFile.h"
#include "AttachmentsRecentModel.h"

#include <AttachmentFileBuilder.h>
#include <BaseFile.h>

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace quelt {
class IMediaPicker;
}

namespace quelt::chat {


// A file chosen for the next message and not built yet: its path, its
// content when it was read already, its MIME type when known.
struct PickedFile {
    QString path;
    std::optional<LocalFileRead> read;
    std::optional<QString> mimeType;
};

// The files one composer will send with its next message. Files come from
// the open-file dialog ("Storage"), the gallery dialog (images and videos),
// the recent-files list and files dropped onto the conversation; they are
// selected first (numbered 1..n in order), then built into attachments
// (`buildAttachments`): measured, typed and given a thumbnail on a worker
// thread, never on the UI thread; no file is read whole (it is sent from
// disk). The state changes and `changed` is
// emitted only on the UI thread.
//
// Limits: at most 5 files from one pick (dropped and recent files are not
// cut); a file over the size limit (`setSizeLimit`: 10 MiB, or the
// homeserver's upload limit when that is smaller) is marked, and the
// composer refuses to send it.
//
// One build runs at a time. A selection change during a build (a drop, a
// removal) makes the build run once more when it ends, so nothing added is
// lost; `clean` stops a build after its current file and leaves the built
// list empty.
//
// The recent list lives in the preferences under one key for the whole
// installation. Every write re-reads the stored list and applies this
// provider's change to it, so composers that write in turn keep each
// other's records.
class AttachmentsProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by its composer host")
    Q_PROPERTY(int count READ count NOTIFY changed FINAL)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed FINAL)
    Q_PROPERTY(bool maxSelectedFiles READ maxSelectedFiles NOTIFY changed FINAL)
    Q_PROPERTY(bool maxAttachments READ maxAttachments NOTIFY changed FINAL)
    Q_PROPERTY(bool isBuilding READ isBuilding NOTIFY changed FINAL)
    Q_PROPERTY(int attachmentsBuildCount READ attachmentsBuildCount NOTIFY changed FINAL)
    // The built attachments for the strip: id, name, size (display text),
    // tooLarge, hasThumbnail, thumbnail (encoded image bytes), extensionLabel.
    Q_PROPERTY(QVariantList attachmentItems READ attachmentItems NOTIFY changed FINAL)
    Q_PROPERTY(quelt::chat::AttachmentsRecentModel *recentModel READ recentModel CONSTANT FINAL)

public:
    static constexpr int maxFiles = 5;

    struct Entry {
        PickedFile file;
        int number = 0;
    };

    struct Services {
        std::shared_ptr<IMediaPicker> picker;
        // Where the recent list is kept; none keeps no list.
        std::shared_ptr<QSettings> preferences;
        // The local time a sent file is recorded with; the system clock
        // when empty.
        std::function<QDateTime()> now;
        // Builds one attachment on a worker thread (`buildLocalAttachment`
        // on the provider's pool when empty).
        std::function<QFuture<std::optional<AttachmentFile>>(PickedFile)> build;
    };

    // Without picker or preferences: only dropped files and `add`.
    explicit AttachmentsProvider(QObject *parent = nullptr);
    // Loads the recent list before returning.
    explicit AttachmentsProvider(Services services, QObject *parent = nullptr);
    ~AttachmentsProvider() override;

    const QList<Entry> &selectedFiles() const { return m_selected; }
    int selectedCount() const { return int(m_selected.size()); }
    bool maxSelectedFiles() const { return m_selected.size() >= maxFiles; }
    // The selection number of a path, or nothing.
    std::optional<int> selectionNumber(const QString &path) const;
    const QList<AttachmentsRecentFile> &recentFiles() const { return m_recent; }
    const QList<AttachmentFile> &attachments() const { return m_files; }
    // Files larger than this are marked (none when unknown).
    void setSizeLimit(std::optional<qint64> limit);
    int count() const { return int(m_files.size()); }
    int attachmentsBuildCount() const { return int(m_selected.size()); }
    bool maxAttachments() const { return m_files.size() >= maxFiles; }
    bool isBuilding() const { return m_building; }
    QVariantList attachmentItems() const;
    AttachmentsRecentModel *recentModel() const { return m_recentModel; }

    // The open-file dialog for any files; false when cancelled. The caller
    // starts the build.
    QCoro::Task<bool> pickFromStorage();
    // The gallery dialog for images and videos; false when nothing was
    // picked. The caller starts the build.
    QCoro::Task<bool> pickFromGallery();
    // Selects a recent file (reading it whole, within the size limit) or
    // unselects it when selected. False when the file cannot be read: its
    // record then leaves the recent list.
    QCoro::Task<bool> selectRecentFile(AttachmentsRecentFile recent);
    // Selects the regular files among local file URIs (directories, FIFOs,
    // devices and other schemes are skipped) and starts a build.
    QCoro::Task<> attachDroppedFiles(QList<QUrl> uris);
    // Rebuilds the attachments from the selection; returns at once when a
    // build runs already.
    QCoro::Task<> buildAttachments();
    // Removes one built attachment and its selection entry (by id).
    Q_INVOKABLE void removeAttachment(const QString &id);
    // Empties the selection and the built list.
    Q_INVOKABLE void clean();
    // After a send: the sent files move to the front of the recent list,
    // which is written; then `clean`.
    QCoro::Task<> onAttach();
    // No notification after this; running steps end quietly.
    void dispose();

    // An attachment made elsewhere joins the built list as it is.
    void add(AttachmentFile file);

signals:
    void changed();

private:
    void notify();
    // Asks the picker for files (or gallery media) and selects them.
    QCoro::Task<bool> pick(bool gallery);
    void selectFiles(const QStringList &paths);
    void renumber();
    void selectionTouched();
    // The recent list as stored now (another composer may have written).
    void reloadRecent();
    void writeRecent();
    void removeRecent(const QString &path);
    void removeRecentAt(qsizetype index);
    qsizetype recentIndexOf(const QString &path) const;

    Services m_services;
    QList<Entry> m_selected;
    QList<AttachmentsRecentFile> m_recent;
    // The stored text of each record of `m_recent`, and the stored list as
    // last read or written.
    QStringList m_recentTexts;
    QStringList m_storedTexts;
    QList<AttachmentFile> m_files;
    std::optional<qint64> m_sizeLimit = BaseFile::maxBytes;
    AttachmentsRecentModel *m_recentModel = nullptr;
    bool m_building = false;
    bool m_selectionChanged = false;
    bool m_disposed = false;
    // Moves on every selection change, so a build sees changes made while
    // it ran.
    quint64 m_generation = 0;
    // Moves on every `clean`: a step that started before stops.
    quint64 m_cleanEpoch = 0;
};

} // namespace quelt::chat
