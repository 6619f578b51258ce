#pragma once

#include "AttachmentsProvider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quelt::chat {

// What the gallery popup does with the composer's attachments: the two
// places (the gallery dialog and the file dialog) select files and build
// them at once; a recent row toggles its file (one read at a time: taps
// while a read runs are ignored); the bottom button builds what is selected
// and then lets the popup close.
class AttachmentsGalleryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::chat::AttachmentsProvider *provider READ provider WRITE setProvider NOTIFY providerChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)

public:
    explicit AttachmentsGalleryController(QObject *parent = nullptr);

    AttachmentsProvider *provider() const { return m_provider; }
    void setProvider(AttachmentsProvider *provider);
    bool busy() const { return m_busy; }

    Q_INVOKABLE void pickFromGallery();
    Q_INVOKABLE void pickFromStorage();
    // The recent row at `row` was tapped.
    Q_INVOKABLE void tapRecent(int row);
    // The bottom button: builds when something is selected, then
    // `attachDone`.
    Q_INVOKABLE void attach();

signals:
    void providerChanged();
    void busyChanged();
    // A recent file could not be read; its row is gone.
    void fileReadError();
    void attachDone();

private:
    QCoro::Task<> pick(bool gallery);
    QCoro::Task<> toggleRecent(AttachmentsRecentFile record);
    QCoro::Task<> buildThenClose();
    void setBusy(bool busy);

    QPointer<AttachmentsProvider> m_provider;
    bool m_busy = false;
};

} // namespace quelt::chat
