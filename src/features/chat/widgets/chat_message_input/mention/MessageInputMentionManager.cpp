#include "MessageInputMentionManager.h"

#include <QRegularExpression>

namespace quelt::chat {

namespace {

// The "@" word's characters: ASCII digits, letters of any script, ":", ".",
// "_" and "-". `\z`, not `$`: a trailing line break must not end a query.
const QRegularExpression &searchPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(^|\\s)@([0-9\\p{L}:._-]*)\\z"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &wordPattern()
{
    static const QRegularExpression pattern(QStringLiteral("@[0-9\\p{L}:._-]*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QString localPart(const QString &userId)
{
    const qsizetype colon = userId.indexOf(u':');
    return colon < 0 ? userId : userId.left(colon);
}

} // namespace

MessageInputMentionManager::MessageInputMentionManager(ReadMembers readMembers, QString ownUserId,
                                                       QString permalinkPrefix, QObject *parent)
    : QAbstractListModel(parent)
    , m_readMembers(std::move(readMembers))
    , m_ownUserId(std::move(ownUserId))
    , m_permalinkPrefix(std::move(permalinkPrefix))
{
    refreshParticipants();
}

void MessageInputMentionManager::refreshParticipants()
{
    m_members = m_readMembers ? m_readMembers() : QList<MentionMember>();
    for (MentionMember &member : m_members) {
        if (member.userId.isEmpty())
            member.userId = QStringLiteral("@unknown:unknown");
    }
    m_lowerIds.clear();
    m_lowerNames.clear();
    m_lowerIds.reserve(m_members.size());
    m_lowerNames.reserve(m_members.size());
    for (const MentionMember &member : std::as_const(m_members)) {
        m_lowerIds << member.userId.toLower();
        m_lowerNames << member.displayName.toLower();
    }
}

void MessageInputMentionManager::onTextChange(int caret, const QString &text)
{
    m_text = text;
    if (text.isEmpty() || caret < 0) {
        setResult({}, std::nullopt);
        return;
    }
    const QRegularExpressionMatch match = searchPattern().match(QStringView(text).left(caret));
    if (!match.hasMatch()) {
        setResult({}, std::nullopt);
        return;
    }
    const QString query = match.captured(2).toLower();
    const QString idQuery = u'@' + query;
    QList<MentionMember> found;
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (m_members[i].userId == m_ownUserId)
            continue;
        if (query.isEmpty() || m_lowerIds[i].startsWith(idQuery) || m_lowerNames[i].startsWith(query))
            found << m_members[i];
    }
    setResult(std::move(found), int(match.capturedStart(2)) - 1);
}

void MessageInputMentionManager::setResult(QList<MentionMember> users, std::optional<int> searchStart)
{
    beginResetModel();
    m_users = std::move(users);
    m_searchStart = searchStart;
    m_activeIndex = 0;
    endResetModel();
    emit usersChanged();
}

bool MessageInputMentionManager::setNext()
{
    if (!m_searchStart || m_users.isEmpty())
        return false;
    m_activeIndex = (m_activeIndex + 1) % int(m_users.size());
    emit dataChanged(index(0), index(int(m_users.size()) - 1), {ActiveRole});
    emit usersChanged();
    return true;
}

bool MessageInputMentionManager::setPrev()
{
    if (!m_searchStart || m_users.isEmpty())
        return false;
    m_activeIndex = (m_activeIndex + int(m_users.size()) - 1) % int(m_users.size());
    emit dataChanged(index(0), index(int(m_users.size()) - 1), {ActiveRole});
    emit usersChanged();
    return true;
}

void MessageInputMentionManager::selectActiveIndex()
{
    selectRow(m_activeIndex);
}

void MessageInputMentionManager::selectRow(int row)
{
    if (row >= 0 && row < m_users.size())
        insertUser(m_users.at(row));
}

void MessageInputMentionManager::insertUser(const MentionMember &member)
{
    if (!m_searchStart || *m_searchStart > m_text.size())
        return;
    const QRegularExpressionMatch match = wordPattern().match(m_text, *m_searchStart, QRegularExpression::NormalMatch,
                                                              QRegularExpression::AnchorAtOffsetMatchOption);
    if (!match.hasMatch())
        return;
    Mention mention;
    mention.start = *m_searchStart;
    mention.end = int(match.capturedEnd());
    mention.text = member.userId + u' ';
    mention.user = MentionUser{localPart(member.userId) + u' ', m_permalinkPrefix + member.userId};
    emit mentionSelected(mention);
    setResult({}, std::nullopt);
}

int MessageInputMentionManager::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_users.size());
}

QVariant MessageInputMentionManager::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_users.size())
        return {};
    const MentionMember &member = m_users.at(index.row());
    switch (role) {
    case UserIdRole: return member.userId;
    case DisplayNameRole: return member.displayName;
    case AvatarUrlRole: return member.avatarUrl;
    case ActiveRole: return index.row() == m_activeIndex;
    default: return {};
    }
}

QHash<int, QByteArray> MessageInputMentionManager::roleNames() const
{
    return {{UserIdRole, "userId"}, {DisplayNameRole, "displayName"}, {AvatarUrlRole, "avatarUrl"},
            {ActiveRole, "active"}};
}

} // namespace quelt::chat
