#pragma once

#include "CustomWidgetModel.h"
#include "EntityStateNotifier.h"
#include "IRoomUserModel.h"
#include "StateNotifier.h"
#include "TextLookup.h"

#include <QColor>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quelt::room {

// The user screen's state: the profile (loading, then content), the block,
// mute, busy and call flags, and the actions of its buttons. Confirmations
// are the view's: an action that needs one asks for it with a signal and the
// view answers with the matching confirm call.
class RoomUserWidgetModel : public CustomWidgetModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with its screen")
    Q_PROPERTY(bool loading READ loading NOTIFY profileChanged)
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(QString displayName READ displayName NOTIFY profileChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY profileChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY profileChanged)
    Q_PROPERTY(QColor avatarColor READ avatarColor NOTIFY profileChanged)
    Q_PROPERTY(QString presence READ presence NOTIFY profileChanged)
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(QString server READ server CONSTANT)
    // Each: {label, value, copyValue, copiedText}.
    Q_PROPERTY(QVariantList wallets READ wallets NOTIFY profileChanged)
    // Each: {label, value, link, copyValue, copiedText}; link empty for none.
    Q_PROPERTY(QVariantList domains READ domains NOTIFY profileChanged)
    Q_PROPERTY(bool isMe READ isMe CONSTANT)
    Q_PROPERTY(bool isUserInContact READ isUserInContact NOTIFY profileChanged)
    Q_PROPERTY(bool isBlocked READ isBlocked NOTIFY flagsChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY flagsChanged)
    Q_PROPERTY(bool isActionProcess READ isActionProcess NOTIFY flagsChanged)
    Q_PROPERTY(bool canCall READ canCall NOTIFY flagsChanged)
    Q_PROPERTY(bool hasBack READ hasBack CONSTANT)
public:
    struct Settings {
        QString questDomain;       // the community-quest service's domain
        QUrl domainProfileBase;    // where domain profile pages live
    };

    RoomUserWidgetModel(std::shared_ptr<IRoomUserModel> model, QString userId, TextLookup texts, Settings settings,
                        std::function<void()> onBack = {}, QObject *parent = nullptr);
    ~RoomUserWidgetModel() override;

    const UserInfoModel &profile() const;
    const EntityState<UserInfoModel> &userProfileState() const { return m_profileState->value(); }

    bool loading() const { return m_profileState->value().isLoading(); }
    QString userId() const { return m_userId; }
    QString displayName() const { return profile().displayName; }
    QString avatarUrl() const { return profile().avatarUrl.value_or(QString()); }
    QString initial() const;
    QColor avatarColor() const;
    QString presence() const;
    QString username() const;
    QString server() const;
    QVariantList wallets() const;
    QVariantList domains() const;
    bool isMe() const;
    bool isUserInContact() const;
    bool isRecommendation() const;
    bool isBlocked() const { return m_isBlocked->value(); }
    bool isMuted() const { return m_isMuted->value(); }
    bool isActionProcess() const { return m_isActionProcess->value(); }
    bool canCall() const { return m_canCall->value(); }
    bool hasBack() const { return bool(m_onBack); }

    Q_INVOKABLE QString text(const QString &key) const { return m_texts ? m_texts(key) : key; }
    // A text with one argument (a name), inserted as plain text.
    Q_INVOKABLE QString textWith(const QString &key, const QString &arg) const;
    // Texts with an argument; without it "{0}" of the plain text is replaced.
    void setArgumentTexts(std::function<QString(const QString &key, const QString &arg)> texts)
    {
        m_argumentTexts = std::move(texts);
    }
    // The view's button actions.
    Q_INVOKABLE void startChat();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void startCall();
    Q_INVOKABLE void actionBlockUser();
    Q_INVOKABLE void actionUnblockUser();
    Q_INVOKABLE void actionDeleteChat();
    Q_INVOKABLE void goBack();
    // The view's answers to the confirmations asked for below.
    Q_INVOKABLE void confirmCall(int kind); // 0 voice, 1 video
    Q_INVOKABLE void confirmBlock(int result); // 0 only block, 1 block and delete
    Q_INVOKABLE void confirmUnblock();
    Q_INVOKABLE void confirmDeleteChat();
    // Copies a row's value and tells the view what to show.
    Q_INVOKABLE void copy(const QString &value, const QString &copiedText);
    // Opens a domain link in the in-app browser; only http(s) links open.
    Q_INVOKABLE void openLink(const QString &link);

signals:
    void profileChanged();
    void flagsChanged();
    void callKindRequested();
    // `withChat`: offer "only block" and "block and delete".
    void blockConfirmationRequested(bool withChat);
    void unblockConfirmationRequested();
    void deleteConfirmationRequested();
    void closeMenuRequested();
    void linkOpenRequested(const QUrl &link);
    void copied(const QString &copiedText);

protected:
    void initWidgetModel() override;

private:
    QCoro::Task<> fetchUserProfile();
    QCoro::Task<> blockOnly();
    QCoro::Task<> blockAndDelete();
    QCoro::Task<> unblock();
    QCoro::Task<> deleteChatAndGoHome();
    QCoro::Task<> leaveDirectChat();
    QCoro::Task<> callWith(CallKind kind);
    void beginAction();
    void endAction();
    void updateCanCall();
    void dropDirectRoom();

    std::shared_ptr<IRoomUserModel> m_model;
    QString m_userId;
    TextLookup m_texts;
    std::function<QString(const QString &, const QString &)> m_argumentTexts;
    Settings m_settings;
    std::function<void()> m_onBack;
    UserInfoModel m_userProfile;
    EntityStateNotifier<UserInfoModel> *m_profileState = nullptr;
    StateNotifier<bool> *m_isBlocked = nullptr;
    StateNotifier<bool> *m_isActionProcess = nullptr;
    StateNotifier<bool> *m_isMuted = nullptr;
    StateNotifier<bool> *m_canCall = nullptr;
    int m_running = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::room
