#include "QuickMediaPicker.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <QCoroSignal>

namespace quelt {

QuickMediaPicker::QuickMediaPicker(QObject *parent)
    : QObject(parent), m_cameraCheck([] { return !QMediaDevices::videoInputs().isEmpty(); })
{
}

// The picker lives as long as the window; a pick still open when the window
// closes is never answered.
QuickMediaPicker::~QuickMediaPicker() = default;

void QuickMediaPicker::setCaptureDirectory(const QString &directory)
{
    if (directory == m_captureDirectory)
        return;
    m_captureDirectory = directory;
    emit captureDirectoryChanged();
}

bool QuickMediaPicker::hasCamera() const { return m_cameraCheck && m_cameraCheck(); }

QString QuickMediaPicker::newCapturePath() const
{
    if (m_captureDirectory.isEmpty() || !QDir().mkpath(m_captureDirectory))
        return {};
    const QString name = QStringLiteral("capture_%1_%2.jpg")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return QDir(m_captureDirectory).filePath(name);
}

QUrl QuickMediaPicker::picturesFolder() const
{
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}

QUrl QuickMediaPicker::saveFolder() const
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return QUrl::fromLocalFile(downloads);
    return QUrl::fromLocalFile(QDir::homePath());
}

void QuickMediaPicker::cancelPending()
{
    cancel();
    cancelCapture();
    cancelSave();
}

void QuickMediaPicker::answerSave(const QUrl &file)
{
    if (!m_savePending)
        return;
    m_savePending = false;
    emit saveAnswered(file.isLocalFile() ? file.toLocalFile() : QString());
}

void QuickMediaPicker::cancelSave()
{
    if (!m_savePending)
        return;
    m_savePending = false;
    emit saveAnswered(QString());
}

QCoro::Task<std::optional<QString>> QuickMediaPicker::pickSaveFile(QString title, QString suggestedName)
{
    cancelPending();
    auto waiting = qCoro(this, &QuickMediaPicker::saveAnswered);
    m_savePending = true;
    emit saveRequested(title, suggestedName);
    const QString path = co_await std::move(waiting);
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

void QuickMediaPicker::answer(const QList<QUrl> &files)
{
    QStringList paths;
    for (const QUrl &url : files) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    emit answered(paths);
}

void QuickMediaPicker::cancelCapture()
{
    if (!m_capturePending)
        return;
    m_capturePending = false;
    emit captureAnswered(QString());
}

void QuickMediaPicker::answerCapture(const QString &path)
{
    if (!m_capturePending)
        return;
    m_capturePending = false;
    const QString local = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
    const QFileInfo file(local);
    const bool inside = !m_captureDirectory.isEmpty() && file.isFile()
        && QFileInfo(file.absolutePath()).canonicalFilePath() == QFileInfo(m_captureDirectory).canonicalFilePath();
    emit captureAnswered(inside ? file.absoluteFilePath() : QString());
}

QCoro::Task<QStringList> QuickMediaPicker::request(Kind kind, bool multiple)
{
    cancelPending();
    auto waiting = qCoro(this, &QuickMediaPicker::answered);
    emit pickRequested(kind, multiple);
    const QStringList paths = co_await std::move(waiting);
    QStringList chosen = paths;
    if (!multiple && chosen.size() > 1)
        chosen = chosen.mid(0, 1);
    co_return chosen;
}

QCoro::Task<QStringList> QuickMediaPicker::pickImages(bool multiple)
{
    return request(Kind::Images, multiple);
}

QCoro::Task<QStringList> QuickMediaPicker::pickFiles(bool multiple)
{
    return request(Kind::Files, multiple);
}

QCoro::Task<QStringList> QuickMediaPicker::pickGalleryMedia(bool multiple)
{
    return request(Kind::Media, multiple);
}

QCoro::Task<std::optional<QString>> QuickMediaPicker::capturePhoto()
{
    cancelPending();
    if (!hasCamera())
        co_return std::nullopt;
    auto waiting = qCoro(this, &QuickMediaPicker::captureAnswered);
    m_capturePending = true;
    emit captureRequested();
    const QString path = co_await std::move(waiting);
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

} // namespace quelt
