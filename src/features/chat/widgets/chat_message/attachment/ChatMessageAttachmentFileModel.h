#pragma once

#include "MatrixEvent.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {

class IMediaPicker;
class IMediaStorage;
class ISafeFileOpener;

// The file row of an attachment message: its title, its size line, its
// small thumbnail when the event has an image one, and opening the file.
// Opening downloads the attachment itself (never its thumbnail) through the
// media cache and hands it to the safe opener: the file lands under a clean
// name in the account's folder, and what the desktop would run is not
// launched; then `refused` offers saving it instead. Every failure is
// reported through `failed` with a text for the user.
//
// Made in QML, it takes its services from the nearest Resolver when the
// view is complete; tests hand them to the constructor.
class ChatMessageAttachmentFileModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariantMap event READ event WRITE setEvent NOTIFY eventChanged)
    Q_PROPERTY(QString title READ title NOTIFY eventChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY eventChanged)
    Q_PROPERTY(bool hasImageThumbnail READ hasImageThumbnail NOTIFY eventChanged)
    Q_PROPERTY(QString thumbnailSource READ thumbnailSource NOTIFY thumbnailChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit ChatMessageAttachmentFileModel(QObject *parent = nullptr);
    ChatMessageAttachmentFileModel(IMediaStorage *storage, ISafeFileOpener *opener, IMediaPicker *picker,
                                   QObject *parent = nullptr);
    ~ChatMessageAttachmentFileModel() override;

    QVariantMap event() const { return m_eventMap; }
    void setEvent(const QVariantMap &event);
    QString title() const;
    QString sizeText() const;
    bool hasImageThumbnail() const;
    QString thumbnailSource() const;
    bool busy() const { return m_busy; }

    // The sender's name for the file ("filename", else the body).
    QString fileName() const;

    Q_INVOKABLE void open();
    // After a refusal: asks where to save the file and writes it there.
    Q_INVOKABLE void saveAs();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void eventChanged();
    void thumbnailChanged();
    void busyChanged();
    void opened();
    // The file would run programs: it was not opened.
    void refused(const QString &mimeType);
    void saved();
    void failed(const QString &message);

private:
    QCoro::Task<> loadThumbnail(matrix::MatrixEvent event);
    QCoro::Task<> openFile(matrix::MatrixEvent event, QString name);
    QCoro::Task<> saveFile(matrix::MatrixEvent event, QString name);
    void setBusy(bool busy);

    IMediaStorage *m_storage = nullptr;
    ISafeFileOpener *m_opener = nullptr;
    IMediaPicker *m_picker = nullptr;
    std::shared_ptr<IMediaStorage> m_heldStorage;
    std::shared_ptr<ISafeFileOpener> m_heldOpener;
    std::shared_ptr<IMediaPicker> m_heldPicker;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QVariantMap m_eventMap;
    matrix::MatrixEvent m_event;
    QString m_thumbnailPath;
    bool m_busy = false;
    bool m_complete = false;
};

} // namespace quelt
