#include "RoomUserWidgetModel.h"

#include "ColorHash.h"
#include "RoomUserValues.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRoomUser, "quelt.room.user")

namespace quelt::room {

RoomUserWidgetModel::RoomUserWidgetModel(std::shared_ptr<IRoomUserModel> model, QString userId, TextLookup texts,
                                         Settings settings, std::function<void()> onBack, QObject *parent)
    : CustomWidgetModel(parent)
    , m_model(std::move(model))
    , m_userId(std::move(userId))
    , m_texts(std::move(texts))
    , m_settings(std::move(settings))
    , m_onBack(std::move(onBack))
{
    m_userProfile.displayName = clearUserId(m_userId);
    m_userProfile.userId = m_userId;
    m_profileState = createEntityNotifier<UserInfoModel>();
    m_profileState->loading();
    m_isBlocked = createNotifier<bool>(false);
    m_isActionProcess = createNotifier<bool>(false);
    m_isMuted = createNotifier<bool>(false);
    m_canCall = createNotifier<bool>(false);
}

RoomUserWidgetModel::~RoomUserWidgetModel() { *m_alive = false; }

void RoomUserWidgetModel::initWidgetModel()
{
    subscriptions().track(connect(m_profileState, &ValueStreamBase::changed, this, [this] {
        if (const auto &data = m_profileState->value().data)
            m_userProfile = *data;
        updateCanCall();
        emit profileChanged();
    }));
    subscriptions().track(connect(m_isBlocked, &ValueStreamBase::changed, this, [this] {
        updateCanCall();
        emit flagsChanged();
    }));
    for (auto *notifier : {m_isActionProcess, m_isMuted, m_canCall})
        subscriptions().track(connect(notifier, &ValueStreamBase::changed, this, &RoomUserWidgetModel::flagsChanged));
    m_isBlocked->accept(m_model->checkIsBlockedUser(m_userId));
    m_isMuted->accept(m_model->isMuteChatRoom(m_userId));
    fetchUserProfile();
}

const UserInfoModel &RoomUserWidgetModel::profile() const
{
    const auto &state = m_profileState->value();
    return state.data ? *state.data : m_userProfile;
}

QCoro::Task<> RoomUserWidgetModel::fetchUserProfile()
{
    auto alive = m_alive;
    auto model = m_model;
    const QString userId = m_userId;
    m_profileState->loading();
    auto info = co_await model->fetchUserInfo(userId);
    if (!*alive || isDisposed() || !info)
        co_return;
    m_profileState->content(*info);
    auto domains = co_await model->fetchUserDomains(userId);
    if (!*alive || isDisposed())
        co_return;
    UserInfoModel withDomains = profile();
    withDomains.domains = std::move(domains);
    withDomains.isSelect.reset();
    m_profileState->content(std::move(withDomains));
}

QString RoomUserWidgetModel::initial() const { return avatarInitial(displayName()); }

// Made from the user id, as every other view of the person does.
QColor RoomUserWidgetModel::avatarColor() const { return ColorHash(m_userId).toColor(); }

QString RoomUserWidgetModel::presence() const
{
    switch (profile().presence.value_or(UserStatus::offline)) {
    case UserStatus::online:
        return text(QStringLiteral("user_present_status_online"));
    case UserStatus::recently:
        return text(QStringLiteral("user_present_status_currentlyActive"));
    default:
        return text(QStringLiteral("user_present_status_offline"));
    }
}

QString RoomUserWidgetModel::username() const { return splitUserId(m_userId).username; }
QString RoomUserWidgetModel::server() const { return splitUserId(m_userId).server; }

QVariantList RoomUserWidgetModel::wallets() const
{
    QVariantList rows;
    const QString viewedServer = server();
    for (const auto &wallet : profile().wallets)
        rows.append(QVariantMap{{QStringLiteral("label"), walletLabel(wallet.blockchain, viewedServer,
                                                                      m_settings.questDomain)},
                                {QStringLiteral("value"), shortWalletAddress(wallet.address)},
                                {QStringLiteral("copyValue"), wallet.address},
                                {QStringLiteral("copiedText"), text(QStringLiteral("room_user_wallet_copied"))}});
    return rows;
}

QVariantList RoomUserWidgetModel::domains() const
{
    QVariantList rows;
    for (const auto &domain : profile().domains) {
        const DomainRow row = domainRow(domain, m_settings.domainProfileBase);
        const QString link = row.link.toString(QUrl::FullyEncoded);
        rows.append(QVariantMap{
            {QStringLiteral("label"), text(row.derararu ? QStringLiteral("room_user_domain_title")
                                                        : QStringLiteral("room_user_unstoppable_domain_title"))},
            {QStringLiteral("value"), domain},
            {QStringLiteral("link"), link},
            {QStringLiteral("copyValue"), link.isEmpty() ? domain : link},
            {QStringLiteral("copiedText"), text(QStringLiteral("room_user_domain_copied"))}});
    }
    return rows;
}

bool RoomUserWidgetModel::isMe() const { return m_userId == m_model->ownUserId(); }

bool RoomUserWidgetModel::isUserInContact() const
{
    const auto &data = m_profileState->value().data;
    return data && data->directRoomId.has_value();
}

bool RoomUserWidgetModel::isRecommendation() const { return m_model->isRecommendation(m_userId); }

void RoomUserWidgetModel::updateCanCall()
{
    m_canCall->acceptUnique(m_model->canStartCalls() && !isMe() && !isRecommendation() && isUserInContact() &&
                            !m_isBlocked->value());
}

void RoomUserWidgetModel::beginAction()
{
    ++m_running;
    m_isActionProcess->acceptUnique(true);
}

void RoomUserWidgetModel::endAction()
{
    if (m_running > 0)
        --m_running;
    // Busy until every task of the action has ended.
    if (m_running == 0)
        m_isActionProcess->acceptUnique(false);
}

void RoomUserWidgetModel::dropDirectRoom()
{
    UserInfoModel copy = profile();
    copy.directRoomId.reset();
    copy.isSelect.reset();
    m_profileState->content(std::move(copy));
}

void RoomUserWidgetModel::startChat()
{
    m_model->openChatWithUser(m_userId, profile().directRoomId);
    m_model->goHome();
}

void RoomUserWidgetModel::toggleMute() { m_isMuted->accept(m_model->toggleMuteRoom(m_userId)); }

void RoomUserWidgetModel::startCall()
{
    if (m_canCall->value())
        emit callKindRequested();
}

void RoomUserWidgetModel::confirmCall(int kind)
{
    if (isDisposed())
        return;
    callWith(kind == 1 ? CallKind::video : CallKind::voice);
}

QCoro::Task<> RoomUserWidgetModel::callWith(CallKind kind)
{
    auto model = m_model;
    const QString userId = m_userId;
    co_await model->startCall(userId, kind);
}

void RoomUserWidgetModel::actionBlockUser()
{
    emit closeMenuRequested();
    emit blockConfirmationRequested(profile().directRoomId.has_value());
}

void RoomUserWidgetModel::confirmBlock(int result)
{
    if (isDisposed() || m_isActionProcess->value())
        return;
    if (result == static_cast<int>(BlockAlertResult::blockAndDelete) && profile().directRoomId)
        blockAndDelete();
    else
        blockOnly();
}

QCoro::Task<> RoomUserWidgetModel::blockOnly()
{
    auto alive = m_alive;
    auto model = m_model;
    const QString userId = m_userId;
    beginAction();
    const bool done = co_await model->blockUser(userId);
    if (!*alive)
        co_return;
    // A refused block has been shown; the user stays as they were.
    if (done)
        m_isBlocked->accept(true);
    endAction();
}

QCoro::Task<> RoomUserWidgetModel::blockAndDelete()
{
    // Both run side by side; the busy flag holds until both have ended.
    blockOnly();
    leaveDirectChat();
    co_return;
}

QCoro::Task<> RoomUserWidgetModel::leaveDirectChat()
{
    auto alive = m_alive;
    auto model = m_model;
    const auto roomId = profile().directRoomId;
    if (!roomId)
        co_return;
    beginAction();
    const bool done = co_await model->deleteChat(*roomId);
    if (!*alive)
        co_return;
    if (done)
        dropDirectRoom();
    endAction();
}

void RoomUserWidgetModel::actionUnblockUser() { emit unblockConfirmationRequested(); }

void RoomUserWidgetModel::confirmUnblock()
{
    if (isDisposed() || m_isActionProcess->value())
        return;
    unblock();
}

QCoro::Task<> RoomUserWidgetModel::unblock()
{
    auto alive = m_alive;
    auto model = m_model;
    const QString userId = m_userId;
    beginAction();
    const bool done = co_await model->unblockUser(userId);
    if (!*alive)
        co_return;
    if (done)
        m_isBlocked->accept(false);
    endAction();
}

void RoomUserWidgetModel::actionDeleteChat()
{
    emit closeMenuRequested();
    emit deleteConfirmationRequested();
}

void RoomUserWidgetModel::confirmDeleteChat()
{
    if (isDisposed() || m_isActionProcess->value())
        return;
    if (!profile().directRoomId) {
        m_model->goHome();
        return;
    }
    deleteChatAndGoHome();
}

QCoro::Task<> RoomUserWidgetModel::deleteChatAndGoHome()
{
    auto alive = m_alive;
    auto model = m_model;
    const QString roomId = *profile().directRoomId;
    beginAction();
    const bool done = co_await model->deleteChat(roomId);
    if (!*alive)
        co_return;
    endAction();
    // A failed leave has been shown and the chat stays; the page stays too.
    if (!done)
        co_return;
    dropDirectRoom();
    model->maybePopChats();
    model->goHome();
}

void RoomUserWidgetModel::copy(const QString &value, const QString &copiedText)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(value);
    emit copied(copiedText);
}

void RoomUserWidgetModel::openLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        emit linkOpenRequested(url);
}

QString RoomUserWidgetModel::textWith(const QString &key, const QString &arg) const
{
    if (m_argumentTexts)
        return m_argumentTexts(key, arg);
    return text(key).replace(QStringLiteral("{0}"), arg);
}

void RoomUserWidgetModel::goBack()
{
    if (m_onBack)
        m_onBack();
    else
        m_model->popRoute();
}

} // namespace quelt::room
