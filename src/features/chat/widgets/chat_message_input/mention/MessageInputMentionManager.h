#pragma once

#include <FormatStyle.h>

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quelt::chat {

// One member of the room as the mention list shows it.
struct MentionMember {
    QString userId;
    QString displayName;
    QString avatarUrl;
};

// A chosen member: the range [start, end) of the typed "@" word is replaced
// by `text` (the user id and a space) and styled as a mention of `user`.
struct Mention {
    int start = 0;
    int end = 0;
    QString text;
    MentionUser user;
};

// The mention search of one composer. While the text before the caret ends
// in "@" and a query (after the text's start or white space), `users` lists
// the room's joined members but the user whose user id (from its local
// part) or display name starts with the query, ignoring case. Choosing one
// publishes a `Mention` (mentionSelected) covering the whole "@" word, also
// any part of it after the caret.
//
// Members come from `readMembers` (the room's joined members); the owner
// calls refreshParticipants when the room's members may have changed.
// Display names and ids are shown as plain text and reach HTML only through
// the format tree's escaping. UI thread only.
class MessageInputMentionManager : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its composer host")
    Q_PROPERTY(int count READ rowCount NOTIFY usersChanged FINAL)
    Q_PROPERTY(int activeIndex READ activeIndex NOTIFY usersChanged FINAL)

public:
    enum Role { UserIdRole = Qt::UserRole + 1, DisplayNameRole, AvatarUrlRole, ActiveRole };

    using ReadMembers = std::function<QList<MentionMember>()>;

    // `permalinkPrefix` begins every mention link ("https://host/#/").
    MessageInputMentionManager(ReadMembers readMembers, QString ownUserId, QString permalinkPrefix,
                               QObject *parent = nullptr);

    void refreshParticipants();

    void onTextChange(int caret, const QString &text);
    const QList<MentionMember> &users() const { return m_users; }
    int activeIndex() const { return m_activeIndex; }
    bool isSearching() const { return m_searchStart.has_value(); }

    // Move the highlight, wrapping; false without an open search or members.
    Q_INVOKABLE bool setNext();
    Q_INVOKABLE bool setPrev();
    Q_INVOKABLE void selectActiveIndex();
    Q_INVOKABLE void selectRow(int row);
    void insertUser(const MentionMember &member);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void usersChanged();
    void mentionSelected(const quelt::chat::Mention &mention);

private:
    void setResult(QList<MentionMember> users, std::optional<int> searchStart);

    ReadMembers m_readMembers;
    QString m_ownUserId;
    QString m_permalinkPrefix;
    QList<MentionMember> m_members;
    // Lower-case ids and names of m_members, read once per refresh.
    QStringList m_lowerIds;
    QStringList m_lowerNames;
    QString m_text;
    std::optional<int> m_searchStart;
    int m_activeIndex = 0;
    QList<MentionMember> m_users;
};

} // namespace quelt::chat

Q_DECLARE_METATYPE(quelt::chat::Mention)
