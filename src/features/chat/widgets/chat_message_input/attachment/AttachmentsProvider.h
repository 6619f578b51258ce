#pragma once

#include <BaseFile.h>

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace quelt::chat {

// The files selected for the next message of one composer. A minimal
// holder: the pickers, the gallery and the recent-files list come later and
// fill it through `add`.
class AttachmentsProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed FINAL)

public:
    explicit AttachmentsProvider(QObject *parent = nullptr);

    const QList<AttachmentFile> &attachments() const { return m_files; }
    int count() const { return int(m_files.size()); }

    void add(AttachmentFile file);
    void clean();
    // The selection was handed to sending: forgets it.
    QCoro::Task<> onAttach();

signals:
    void changed();

private:
    QList<AttachmentFile> m_files;
};

} // namespace quelt::chat
