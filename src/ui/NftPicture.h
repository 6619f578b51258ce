#pragma once

#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QUrl>

#include <chrono>
#include <functional>

namespace quelt {

namespace matrix {
class BoundedDownload;
}

// An NFT's picture. Its address comes from a stranger (a message's sender
// or chain metadata), so it is fetched only over https, without cookies or
// credentials, following at most a few redirects that stay on https, and
// only up to a size cap, a whole-transfer deadline and an idle time-out,
// with at most kMaxConcurrent downloads at once (the others wait their
// turn); anything else fails and the caller shows its own
// placeholder. Pictures are decoded off the UI thread, scaled down to at
// most kDecodeSide pixels on a side, and kept for the process by address,
// so a re-made item shows its picture at once. Drawn scaled to cover the
// item (cropped to fill), with rounded corners.
class NftPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // "none" (no address), "loading", "ready" or "failed".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY statusChanged)
    // Nothing will show: no address, one that may not be fetched, or a
    // picture that did not load.
    Q_PROPERTY(bool failed READ failed NOTIFY statusChanged)
    // Width over height of the loaded picture; 0 before.
    Q_PROPERTY(qreal aspect READ aspect NOTIFY statusChanged)
    // The decoded picture's size in pixels; empty before.
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY statusChanged)
    // The radius of all four corners.
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY radiusChanged)
    // The radius of the top corners when `radius` is 0; the bottom ones
    // stay square.
    Q_PROPERTY(qreal topRadius MEMBER m_topRadius NOTIFY radiusChanged)
public:
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    static constexpr int kMaxRedirects = 3;
    static constexpr int kMaxConcurrent = 4;
    static constexpr std::chrono::milliseconds kDeadline{60'000};
    static constexpr std::chrono::milliseconds kIdle{15'000};
    // Decoding stops at pictures larger than this many pixels on a side.
    static constexpr int kMaxSide = 8192;
    // Big enough for the largest picture shown on a dense screen; larger
    // pictures are decoded scaled down to it.
    static constexpr int kDecodeSide = 512;

    explicit NftPicture(QQuickItem *parent = nullptr);
    ~NftPicture() override;

    // An address the picture may be fetched from: https with a host and no
    // user name or password in it.
    static bool isFetchable(const QUrl &url);
    // Forgets every kept picture.
    static void clearCache();

    QString source() const { return m_source; }
    void setSource(const QString &source);
    QString status() const { return m_status; }
    bool ready() const { return m_status == QLatin1String("ready"); }
    bool failed() const { return m_status == QLatin1String("none") || m_status == QLatin1String("failed"); }
    qreal aspect() const;
    QSize decodedSize() const { return m_image.size(); }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void statusChanged();
    void radiusChanged();

private:
    void start();
    void stop();
    void fetch(const QUrl &url);
    void finish(const QUrl &url);
    void setStatus(const QString &status);

    QString m_source;
    QString m_status = QStringLiteral("none");
    QImage m_image;
    QPointer<matrix::BoundedDownload> m_download;
    // Frees this picture's download slot.
    std::function<void()> m_release;
    // Counts restarts, so a slot granted to an earlier address is not used.
    quint64 m_generation = 0;
    int m_redirects = 0;
    qreal m_radius = 0;
    qreal m_topRadius = 0;
};

} // namespace quelt
