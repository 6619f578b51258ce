#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>

namespace quelt {

class IAppSettingsRepository;
class IMediaManager;
class InfoProvider;
class ProfileProvider;

namespace matrix {
class MatrixClient;
}

namespace profile {

// The profile popup's state over the signed-in scope's profile holder and
// the application-wide settings: what the header and the identifier rows
// show, the wallet flag read once, the switches of the settings pages, and
// the avatar flows around the editor the view opens.
class ProfileViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with its screen")
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY profileChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY profileChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY profileChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY profileChanged)
    Q_PROPERTY(QString server READ server NOTIFY profileChanged)
    // The stored display name as it is, "" without one (the name editor's start).
    Q_PROPERTY(QString storedDisplayName READ storedDisplayName NOTIFY profileChanged)
    Q_PROPERTY(QString email READ email NOTIFY profileChanged)
    Q_PROPERTY(QString msisdn READ msisdn NOTIFY profileChanged)
    Q_PROPERTY(bool hasAvatar READ hasAvatar NOTIFY profileChanged)
    // The 480 px thumbnail and the full picture, for the authenticated loader.
    Q_PROPERTY(QString avatarThumbnailUrl READ avatarThumbnailUrl NOTIFY profileChanged)
    Q_PROPERTY(QString avatarDownloadUrl READ avatarDownloadUrl NOTIFY profileChanged)
    // Rows of {name, ever, link}; empty unless the wallet flag holds.
    Q_PROPERTY(QVariantList domains READ domains NOTIFY domainsChanged)
    Q_PROPERTY(bool walletEnabled READ walletEnabled CONSTANT)
    Q_PROPERTY(bool avatarBusy READ avatarBusy NOTIFY avatarBusyChanged)
    Q_PROPERTY(bool showSystemEvents READ showSystemEvents NOTIFY settingsChanged)
    Q_PROPERTY(bool experimentalMultiAccount READ experimentalMultiAccount NOTIFY settingsChanged)
    Q_PROPERTY(bool experimentalGroupCalls READ experimentalGroupCalls NOTIFY settingsChanged)
    Q_PROPERTY(bool experimentalBrowserIntegration READ experimentalBrowserIntegration NOTIFY settingsChanged)
    // The package facts; `infoLoaded` false while they are being read.
    Q_PROPERTY(bool infoLoaded READ infoLoaded NOTIFY infoChanged)
    Q_PROPERTY(QString version READ version NOTIFY infoChanged)
    Q_PROPERTY(QString buildNumber READ buildNumber NOTIFY infoChanged)
public:
    struct Services {
        std::shared_ptr<ProfileProvider> profile;
        std::shared_ptr<IAppSettingsRepository> settings;
        std::shared_ptr<IMediaManager> media;
        std::shared_ptr<InfoProvider> info;
        QPointer<matrix::MatrixClient> client;
        // The blockchain extension is offered and the wallet layer started.
        bool walletEnabled = false;
        // Where a domain's profile page lives; links only under https.
        QUrl domainProfileBase;
        // A failed upload, removal or setting write, for the view's warning.
        std::function<void(std::exception_ptr)> onError;
    };

    explicit ProfileViewModel(Services services, QObject *parent = nullptr);
    ~ProfileViewModel() override;

    bool hasProfile() const;
    QString displayName() const;
    QString userId() const;
    QString userName() const;
    QString server() const;
    QString storedDisplayName() const;
    QString email() const;
    QString msisdn() const;
    bool hasAvatar() const;
    QString avatarThumbnailUrl() const;
    QString avatarDownloadUrl() const;
    QVariantList domains() const { return m_domains; }
    bool walletEnabled() const { return m_services.walletEnabled; }
    bool avatarBusy() const { return m_avatarBusy; }
    bool showSystemEvents() const;
    bool experimentalMultiAccount() const;
    bool experimentalGroupCalls() const;
    bool experimentalBrowserIntegration() const;
    bool infoLoaded() const;
    QString version() const;
    QString buildNumber() const;

    ProfileProvider *profileProvider() const { return m_services.profile.get(); }

    // The ordinary load, which takes a cached profile up to a day old.
    Q_INVOKABLE void load();

    Q_INVOKABLE void setShowSystemEvents(bool value);
    Q_INVOKABLE void setExperimentalMultiAccount(bool value);
    Q_INVOKABLE void setExperimentalGroupCalls(bool value);
    Q_INVOKABLE void setExperimentalBrowserIntegration(bool value);

    // Asks the picker for one gallery image, described but not read:
    // photoPicked(photo) for the editor, which decodes it within its bounds,
    // photoRefused() for a file over the size limit, nothing when the user
    // cancelled.
    Q_INVOKABLE void pickPhoto();
    // The cropped photo from the editor: busy while it uploads, then
    // avatarEditorCloseRequested() whether or not it worked.
    Q_INVOKABLE void uploadAvatar(const QVariant &photo);
    // After the deletion question was answered yes.
    Q_INVOKABLE void removeAvatar();

signals:
    void profileChanged();
    void domainsChanged();
    void avatarBusyChanged();
    void settingsChanged();
    void infoChanged();
    void photoPicked(const QVariant &photo);
    void photoRefused();
    void avatarEditorCloseRequested();

private:
    void readProfile();
    void setAvatarBusy(bool busy);
    void report(std::exception_ptr error);
    void writeSetting(QCoro::Task<bool> write);
    QString mediaUrl(bool thumbnail) const;

    static QCoro::Task<> runPick(QPointer<ProfileViewModel> self, std::shared_ptr<IMediaManager> media);
    static QCoro::Task<> runUpload(QPointer<ProfileViewModel> self, std::shared_ptr<ProfileProvider> profile,
                                   QVariant photo);
    static QCoro::Task<> runRemove(QPointer<ProfileViewModel> self, std::shared_ptr<ProfileProvider> profile);
    static QCoro::Task<> runWrite(QPointer<ProfileViewModel> self, QCoro::Task<bool> write);

    Services m_services;
    QVariantList m_domains;
    bool m_avatarBusy = false;
};

} // namespace profile
} // namespace quelt
