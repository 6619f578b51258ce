#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace quelt {

class ISecureStorage;
class ServiceErrorHandler;

// The unsent composer text of each room of one account, kept in the secure
// credential store (so it survives a restart) and mirrored in `drafts()`.
//
// Keys: "draft_message_user_" + user id + "_room_" + room id holds a room's
// text. The credential store cannot list its entries, so the key
// "draft_message_user_" + user id + "_index" names the rooms that hold a
// draft (a JSON array of room ids); the index is written before a draft and
// after a deletion, so it always names at least the stored drafts.
//
// Every store operation of the repository runs one at a time in call order,
// so a late write cannot bring back a draft deleted after it. Store failures
// are logged and otherwise dropped: a failed write leaves `drafts()` as it
// was and notifies nobody.
class DraftMessageRepository : public QObject {
    Q_OBJECT
public:
    DraftMessageRepository(QString userId, std::shared_ptr<ISecureStorage> storage, QObject *parent = nullptr);
    ~DraftMessageRepository() override;

    // The key prefix of one account's drafts.
    static QString prefixFor(const QString &userId);
    // Deletes every stored draft of the account and its index; other
    // accounts' entries are not touched. Failures are logged.
    static QCoro::Task<> removeAccountDrafts(std::shared_ptr<ISecureStorage> storage, QString userId);

    const QString &userId() const { return m_userId; }
    // Room id -> draft text; rooms without a draft have no entry.
    const QHash<QString, QString> &drafts() const { return m_drafts; }
    bool isLoaded() const { return m_loaded; }

    // The room's draft: the loaded copy, else what the store holds (so a
    // conversation opened before the load has finished still finds it).
    QCoro::Task<std::optional<QString>> getMessage(QString roomId);
    // Stores a non-empty text as the room's draft; an empty text deletes it.
    QCoro::Task<> setMessage(QString roomId, QString text);

    // No more notifications; store operations already started still finish.
    // The stored drafts stay: they go when the account signs out.
    void dispose();
    // The account signed out: disposes and then, after any store operation
    // already asked for, deletes every stored draft of the account.
    QCoro::Task<> signOut();
    bool isDisposed() const { return m_disposed; }

signals:
    void changed();

private:
    QString roomKey(const QString &roomId) const;
    QString indexKey() const;
    QCoro::Task<> load();
    // Waits until every store operation asked for earlier has finished.
    QCoro::Task<> acquire();
    void release();
    QCoro::Task<> writeIndex(QSet<QString> rooms);

    QString m_userId;
    QString m_prefix;
    std::shared_ptr<ISecureStorage> m_storage;
    std::unique_ptr<ServiceErrorHandler> m_errors;
    QHash<QString, QString> m_drafts;
    // The rooms the stored index names.
    QSet<QString> m_indexed;
    bool m_loaded = false;
    bool m_disposed = false;
    // Store operations take tickets in call order and run when served.
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

signals:
    // A store operation has finished and the next may start.
    void operationFinished();
};

} // namespace quelt
