#pragma once

#include "IMediaPicker.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quelt {

// The pickers of the window: each file request becomes `pickRequested`,
// answered with the chosen files (`answer`) or nothing (`cancel`); a camera
// request becomes `captureRequested`, answered with the written photo
// (`answerCapture`) or nothing (`cancelCapture`); a save request becomes
// `saveRequested`, answered with the chosen file (`answerSave`) or nothing
// (`cancelSave`). MediaPickerDialogs.qml serves them with the system's file
// dialogs and the capture view. One request at a time: a new one cancels
// the pending one.
class QuickMediaPicker : public QObject, public IMediaPicker {
    Q_OBJECT
    QML_NAMED_ELEMENT(MediaPicker)
    // Where the capture view writes photos; the media manager then moves
    // them to their final names.
    Q_PROPERTY(QString captureDirectory READ captureDirectory WRITE setCaptureDirectory NOTIFY captureDirectoryChanged)
public:
    // Media: images and videos, opened in the Pictures folder.
    enum class Kind { Images, Files, Media };
    Q_ENUM(Kind)

    // Whether the system lists a camera, asked at each capture.
    using CameraCheck = std::function<bool()>;

    explicit QuickMediaPicker(QObject *parent = nullptr);
    ~QuickMediaPicker() override;

    QCoro::Task<QStringList> pickImages(bool multiple) override;
    QCoro::Task<QStringList> pickFiles(bool multiple) override;
    QCoro::Task<QStringList> pickGalleryMedia(bool multiple) override;
    // Nothing at once when no camera is listed; otherwise whatever the
    // capture view answers.
    QCoro::Task<std::optional<QString>> capturePhoto() override;
    QCoro::Task<std::optional<QString>> pickSaveFile(QString title, QString suggestedName) override;

    QString captureDirectory() const { return m_captureDirectory; }
    void setCaptureDirectory(const QString &directory);
    // The system's video inputs unless replaced (tests list fake devices).
    void setCameraCheck(CameraCheck check) { m_cameraCheck = std::move(check); }
    Q_INVOKABLE bool hasCamera() const;
    // A fresh path in the capture directory, which is created if needed;
    // empty when it cannot be.
    Q_INVOKABLE QString newCapturePath() const;
    // Where the gallery dialog opens: the user's Pictures folder.
    Q_INVOKABLE QUrl picturesFolder() const;
    // Where the save dialog opens first: the Downloads folder, or the home
    // folder where there is none.
    Q_INVOKABLE QUrl saveFolder() const;

    Q_INVOKABLE void answer(const QList<QUrl> &files);
    Q_INVOKABLE void cancel() { answer({}); }
    // A path outside the capture directory is refused as nothing: only the
    // capture view's own file may be moved by the media manager.
    Q_INVOKABLE void answerCapture(const QString &path);
    Q_INVOKABLE void cancelCapture();
    // Only a local file answers a save request.
    Q_INVOKABLE void answerSave(const QUrl &file);
    Q_INVOKABLE void cancelSave();

signals:
    void pickRequested(quelt::QuickMediaPicker::Kind kind, bool multiple);
    void captureRequested();
    void saveRequested(const QString &title, const QString &suggestedName);
    void saveAnswered(const QString &path);
    void answered(const QStringList &paths);
    void captureAnswered(const QString &path);
    void captureDirectoryChanged();

private:
    QCoro::Task<QStringList> request(Kind kind, bool multiple);
    // Ends whichever request is still open.
    void cancelPending();

    QString m_captureDirectory;
    CameraCheck m_cameraCheck;
    // A capture is asked for and not answered yet; later answers are ignored.
    bool m_capturePending = false;
    bool m_savePending = false;
};

} // namespace quelt
