#pragma once

// The set-up shared by tests of media views: the app's theme and texts, the
// media cache fake and a media manager whose picker answers save dialogs,
// all provided to a QML engine offscreen.

#include "AppThemeProvider.h"
#include "DiContainer.h"
#include "FakeMediaStorage.h"
#include "IMediaManager.h"
#include "IMediaPicker.h"
#include "QmlTestHelper.h"
#include "ResolverScope.h"
#include "S.h"
#include "ThemeController.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quelt::test {

// Answers every save dialog with `answer` and remembers what it was asked:
// the title and the suggested name in `asked`, the names alone in `suggested`.
class SaveDialogPicker final : public IMediaPicker {
public:
    QCoro::Task<QStringList> pickImages(bool) override { co_return QStringList(); }
    QCoro::Task<QStringList> pickFiles(bool) override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> capturePhoto() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickSaveFile(QString title, QString suggestedName) override
    {
        asked << title << suggestedName;
        suggested << suggestedName;
        co_return answer;
    }
    std::optional<QString> answer;
    QStringList asked;
    QStringList suggested;
};

// A media manager that picks nothing itself and hands out its picker.
class PickerOnlyMediaManager final : public IMediaManager {
public:
    explicit PickerOnlyMediaManager(std::shared_ptr<IMediaPicker> picker) : m_picker(std::move(picker)) {}
    QCoro::Task<std::optional<Photo>> pickImage(PhotoPickingOptions) override { co_return std::nullopt; }
    QCoro::Task<QList<Photo>> pickImages() override { co_return {}; }
    QCoro::Task<QList<AttachmentFile>> pickFiles() override { co_return {}; }
    QCoro::Task<std::optional<AttachmentFile>> pickFile() override { co_return std::nullopt; }
    QCoro::Task<std::optional<ImageThumbnail>> generateThumbnail(Photo) override { co_return std::nullopt; }
    std::shared_ptr<IMediaPicker> picker() const override { return m_picker; }

private:
    std::shared_ptr<IMediaPicker> m_picker;
};

class MediaViewFixture : public ::testing::Test {
protected:
    // Registers the storage and, with `offerSaveDialogs`, the media
    // manager; a test registers what else its view resolves in `container`
    // before calling this.
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(preferences.get());
        container.registerSingleton<IMediaStorage>(storage);
        if (offerSaveDialogs)
            container.registerSingleton<IMediaManager>(std::make_shared<PickerOnlyMediaManager>(picker));
        helper = std::make_unique<QmlTestHelper>();
        ThemeController::useProvider(helper->engine(), theme.get());
        ResolverScope::provide(helper->engine().rootContext(), container);
    }
    void TearDown() override
    {
        helper.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool shown(const char *name) const
    {
        QQuickItem *item = helper->find(QString::fromLatin1(name));
        return item && item->isVisible();
    }
    // A file of the test's folder holding `bytes`; returns its path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    }

    bool offerSaveDialogs = true;
    QTemporaryDir dir;
    std::shared_ptr<QSettings> preferences;
    std::unique_ptr<AppThemeProvider> theme;
    std::shared_ptr<FakeMediaStorage> storage = std::make_shared<FakeMediaStorage>();
    std::shared_ptr<SaveDialogPicker> picker = std::make_shared<SaveDialogPicker>();
    DiContainer container;
    std::unique_ptr<QmlTestHelper> helper;
};

} // namespace quelt::test
