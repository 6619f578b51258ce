#pragma once

#include "MatrixEvent.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QSizeF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {

class IMediaStorage;

// The thumbnail of one image message as its bubble shows it. It asks the
// media cache's memory first, so a re-made item (scrolled back, the pinned
// list, the menu's copy) shows the picture at once; otherwise it loads the
// thumbnail once. It also keeps the picture's display size in the cache, so
// a re-made item takes its height before the picture is decoded.
//
// `event` is the message as the list shows it (eventId, transactionId,
// roomId, sender, content). Made in QML, it takes the media cache from the
// nearest Resolver when the view is complete; tests hand it over.
class ChatMessageAttachmentImageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariantMap event READ event WRITE setEvent NOTIFY eventChanged)
    Q_PROPERTY(QString path READ path NOTIFY stateChanged)
    // The picture for an Image, decoded off the UI thread.
    Q_PROPERTY(QString source READ source NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // The cache answered with no file.
    Q_PROPERTY(bool error READ error NOTIFY stateChanged)
    // The size the picture was last shown at; empty until known.
    Q_PROPERTY(QSizeF displaySize READ displaySize NOTIFY displaySizeChanged)
    // 163 while there is no picture; 0 once one with a known size is shown.
    Q_PROPERTY(double minHeight READ minHeight NOTIFY stateChanged)
public:
    static constexpr double placeholderHeight = 163;
    static constexpr double maxHeight = 300;
    // Thumbnails are decoded to fit this square.
    static constexpr int decodeSide = 600;

    explicit ChatMessageAttachmentImageModel(QObject *parent = nullptr);
    explicit ChatMessageAttachmentImageModel(IMediaStorage *storage, QObject *parent = nullptr);
    ~ChatMessageAttachmentImageModel() override;

    QVariantMap event() const { return m_eventMap; }
    void setEvent(const QVariantMap &event);
    QString path() const { return m_path; }
    QString source() const;
    bool loading() const { return m_loading; }
    bool error() const { return m_error; }
    QSizeF displaySize() const { return m_displaySize; }
    double minHeight() const;

    // The rendered size of the picture: kept when both sides are positive
    // and it is larger than the known one on either side.
    Q_INVOKABLE void reportSize(double width, double height);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void eventChanged();
    void stateChanged();
    void displaySizeChanged();

private:
    void start();
    QCoro::Task<> load(matrix::MatrixEvent event);

    IMediaStorage *m_storage = nullptr;
    std::shared_ptr<IMediaStorage> m_heldStorage;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QVariantMap m_eventMap;
    matrix::MatrixEvent m_event;
    QString m_path;
    QSizeF m_displaySize;
    bool m_loading = false;
    bool m_error = false;
    bool m_complete = false;
    bool m_started = false;
};

} // namespace quelt
