/*
 * Loads the blocked users, filters them by the search text and unblocks them one at a time. The
 * screen model wraps the manager and turns its exceptions into a plain result plus a call to
 * onError. The widget model keeps the full list apart from the filtered one: loading and
 * unblocking replace the full list, searching replaces the query, and both lead to applyFilter.
 * Its coroutines hold it weakly and check it after each wait.
 */
#include "BlockedUsersScreenModel.h"

#include "Debounce.h"
#include "S.h"

#include <QPointer>
#include <QVariantMap>

namespace quelt::profile {

BlockedUserUiModel BlockedUserUiModel::from(const BlockedUser &user)
{
    return {user.userId, user.avatarThumbnailUrl.value_or(QString()), user.displayName};
}

QList<BlockedUserUiModel> filterBlockedUsers(const QList<BlockedUserUiModel> &users, const QString &query)
{
    // A lone "@" is the start of a user id with nothing to narrow by yet, so it shows everyone, as
    // blank text does.
    if (query.trimmed().isEmpty() || query == QLatin1String("@"))
        return users;
    const QString wanted = query.toLower();
    const bool byId = query.startsWith(QLatin1Char('@'));
    QList<BlockedUserUiModel> kept;
    for (const auto &user : users) {
        // "@al" keeps ids that begin with "@al", while "al" keeps names with "al" anywhere in
        // them; case does not count in either.
        if (byId ? user.userId.toLower().startsWith(wanted) : user.name.toLower().contains(wanted))
            kept << user;
    }
    return kept;
}

BlockedUsersScreenModel::BlockedUsersScreenModel(std::shared_ptr<IBlockedUsersManager> manager,
                                                 std::function<void(std::exception_ptr)> onError)
    : m_manager(std::move(manager)), m_onError(std::move(onError))
{
}

QCoro::Task<QList<BlockedUser>> BlockedUsersScreenModel::getBockedUsers()
{
    // Copied into the coroutine's frame, so that nothing after the wait reads a member of a model
    // that may be gone.
    auto manager = m_manager;
    auto onError = m_onError;
    try {
        if (!manager)
            throw std::runtime_error("no blocked-users service");
        co_return co_await manager->getBlockedUsers();
    } catch (...) {
        if (onError)
            onError(std::current_exception());
    }
    // Reached after a failure alone: the caller sees an empty list, and just onError tells it from
    // having no blocked users.
    co_return QList<BlockedUser>{};
}

QCoro::Task<bool> BlockedUsersScreenModel::unBockUser(QString userId)
{
    auto manager = m_manager;
    auto onError = m_onError;
    try {
        if (!manager)
            throw std::runtime_error("no blocked-users service");
        co_await manager->unBlockUser(userId);
        co_return true;
    } catch (...) {
        if (onError)
            onError(std::current_exception());
    }
    // False tells the caller to keep the user in its list.
    co_return false;
}

BlockedUsersScreenWidgetModel::BlockedUsersScreenWidgetModel(BlockedUsersScreenModel model, Clock &clock,
                                                             QObject *parent)
    : QObject(parent), m_model(std::move(model)), m_debounce(std::make_unique<Debounce>(kSearchDelay, clock))
{
}

BlockedUsersScreenWidgetModel::~BlockedUsersScreenWidgetModel() = default;

QVariantList BlockedUsersScreenWidgetModel::users() const
{
    QVariantList list;
    for (const auto &user : rows())
        list << QVariantMap{{QStringLiteral("userId"), user.userId},
                            {QStringLiteral("avatarUrl"), user.avatarUrl},
                            {QStringLiteral("name"), user.name}};
    return list;
}

void BlockedUsersScreenWidgetModel::initWidgetModel()
{
    setLoading(true);
    load(this);
}

QCoro::Task<> BlockedUsersScreenWidgetModel::load(QPointer<BlockedUsersScreenWidgetModel> self)
{
    const QList<BlockedUser> users = co_await self->m_model.getBockedUsers();
    // The widget may have been destroyed or disposed during the wait, so this check comes before
    // any use of it.
    if (!self || self->m_disposed)
        co_return;
    QList<BlockedUserUiModel> rows;
    for (const auto &user : users)
        rows << BlockedUserUiModel::from(user);
    // The rows go in before loading ends, so the screen does not leave its loading state with the
    // old list.
    self->setUsers(std::move(rows));
    self->setLoading(false);
}

void BlockedUsersScreenWidgetModel::search(const QString &text)
{
    if (m_disposed)
        return;
    // The query changes when the delay has run out, not at the keystroke, so a list that arrives
    // in between is still filtered by the previous text.
    m_debounce->run([this, text] {
        m_query = text;
        applyFilter();
    });
}

void BlockedUsersScreenWidgetModel::unblock(const QString &userId, const QString &name)
{
    // Loading doubles as the lock: an unblock is ignored while the first load or another unblock
    // runs.
    if (m_disposed || m_loading)
        return;
    setLoading(true, S().blocked_users_unblock_user_title(name), S().blocked_users_unblock_user_description());
    runUnblock(this, userId);
}

QCoro::Task<> BlockedUsersScreenWidgetModel::runUnblock(QPointer<BlockedUsersScreenWidgetModel> self, QString userId)
{
    const bool done = co_await self->m_model.unBockUser(userId);
    if (!self || self->m_disposed)
        co_return;
    // On success the user is taken out of the list held here, without loading it again; on failure
    // the list stays as it was.
    if (done && self->m_users) {
        QList<BlockedUserUiModel> rest;
        for (const auto &user : *self->m_users) {
            if (user.userId != userId)
                rest << user;
        }
        self->setUsers(std::move(rest));
    }
    self->setLoading(false);
}

void BlockedUsersScreenWidgetModel::dispose()
{
    // Set first, so coroutines that resume later stop at their check. Ending the loading state
    // afterwards still signals the screen if one was showing.
    m_disposed = true;
    m_debounce->dispose();
    setLoading(false);
}

void BlockedUsersScreenWidgetModel::setUsers(QList<BlockedUserUiModel> users)
{
    m_users = std::move(users);
    applyFilter();
}

void BlockedUsersScreenWidgetModel::applyFilter()
{
    // Before the first list arrives there is nothing to filter; the query is kept and applied when
    // setUsers runs.
    if (!m_users)
        return;
    m_filtered = filterBlockedUsers(*m_users, m_query);
    emit usersChanged();
}

void BlockedUsersScreenWidgetModel::setLoading(bool loading, QString title, QString message)
{
    // All three values are compared, so a new title or message is announced even when the loading
    // flag itself stays the same.
    if (m_loading == loading && m_loadingTitle == title && m_loadingMessage == message)
        return;
    m_loading = loading;
    m_loadingTitle = std::move(title);
    m_loadingMessage = std::move(message);
    emit loadStateChanged();
}

} // namespace quelt::profile
