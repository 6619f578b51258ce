#pragma once


#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt::matrix {
struct MatrixEvent;
}

namespace quelt {

class IMediaPicker;
class IMediaStorage;

// The media preview of one image message: its full file from the media
// cache (loaded when the memory map does not hold it), the thumbnail the
// memory map holds, and the actions on the full file: copy, save and
// forward. Each action does nothing while the full file is absent.
//
// `event` is the message as the list shows it: a map of eventId,
// transactionId, roomId, sender, content (and time). Made in QML, it takes
// the media cache and the window's pickers from the nearest Resolver when
// the view is complete; tests hand them to the constructor.
class MediaPreviewViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariantMap event READ event WRITE setEvent NOTIFY eventChanged)
    Q_PROPERTY(QString roomName READ roomName WRITE setRoomName NOTIFY eventChanged)
    // The sender's display name as a room member; empty when there is none.
    Q_PROPERTY(QString senderName READ senderName WRITE setSenderName NOTIFY eventChanged)
    Q_PROPERTY(QDateTime time READ time WRITE setTime NOTIFY eventChanged)
    // The send time as the conversation shows it.
    Q_PROPERTY(QString sendTimeText READ sendTimeText NOTIFY eventChanged)
    Q_PROPERTY(QString fullPath READ fullPath NOTIFY filesChanged)
    Q_PROPERTY(QString thumbnailPath READ thumbnailPath NOTIFY filesChanged)
    Q_PROPERTY(QString fullSource READ fullSource NOTIFY filesChanged)
    Q_PROPERTY(QString thumbnailSource READ thumbnailSource NOTIFY filesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit MediaPreviewViewModel(QObject *parent = nullptr);
    MediaPreviewViewModel(IMediaStorage *storage, IMediaPicker *picker, QObject *parent = nullptr);
    ~MediaPreviewViewModel() override;

    QVariantMap event() const { return m_eventMap; }
    void setEvent(const QVariantMap &event);
    QString roomName() const { return m_roomName; }
    void setRoomName(const QString &name);
    QString senderName() const { return m_senderName; }
    void setSenderName(const QString &name);
    QDateTime time() const { return m_time; }
    void setTime(const QDateTime &time);
    QString sendTimeText() const;
    QString fullPath() const { return m_fullPath; }
    QString thumbnailPath() const { return m_thumbnailPath; }
    QString fullSource() const;
    QString thumbnailSource() const;
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }

    // The message's event as the media cache keys it.
    static matrix::MatrixEvent eventFromMap(const QVariantMap &map);

    // Looks the files up in memory and loads the full file when missing.
    Q_INVOKABLE void open();
    // The name the save dialog suggests.
    Q_INVOKABLE QString suggestedFileName() const;
    Q_INVOKABLE void copy();
    Q_INVOKABLE void save();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void eventChanged();
    void filesChanged();
    void loadingChanged();
    void busyChanged();
    // The clipboard holds the file: as image data when `image`, else as a
    // reference to the file named `name`.
    void copied(bool image, const QString &name);
    void saved();
    // Reading or writing failed; the text is for the user.
    void failed(const QString &message);

private:
    QCoro::Task<> load(matrix::MatrixEvent event);
    QCoro::Task<> copyFile(QString path);
    QCoro::Task<> saveFile(QString path, QString suggestedName);
    void setBusy(bool busy);

    IMediaStorage *m_storage = nullptr;
    IMediaPicker *m_picker = nullptr;
    std::shared_ptr<IMediaStorage> m_heldStorage;
    std::shared_ptr<IMediaPicker> m_heldPicker;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QVariantMap m_eventMap;
    std::unique_ptr<matrix::MatrixEvent> m_event;
    QString m_roomName;
    QString m_senderName;
    QDateTime m_time;
    QString m_fullPath;
    QString m_thumbnailPath;
    bool m_loading = false;
    bool m_busy = false;
    bool m_opened = false;
};

} // namespace quelt
