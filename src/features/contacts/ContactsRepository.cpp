#include "ContactsRepository.h"

#include <QRegularExpression>
#include <QSet>

namespace quelt::contacts {

ContactsRepository::ContactsRepository(ContactsSources sources) : m_sources(std::move(sources)) {}

QList<Contact> ContactsRepository::requestDirects() const
{
    QList<Contact> contacts;
    QSet<QString> taken;
    const QList<ChatItemRoomModel> rows = m_sources.rows ? m_sources.rows() : QList<ChatItemRoomModel>{};
    for (const auto &row : rows) {
        if (row.directPartnerId.isEmpty() || row.isSavedMessages)
            continue;
        if (!m_sources.participants || m_sources.participants(row.roomId) <= 1)
            continue;
        if (taken.contains(row.directPartnerId))
            continue;
        taken.insert(row.directPartnerId);
        contacts << Contact{row.directPartnerId, row.avatarUrl, row.name, row.directPartnerId, row.roomId};
    }
    return contacts;
}

bool ContactsRepository::isFullUserId(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^@[^:@\\s]+:[^:@\\s]+$"));
    return pattern.match(text).hasMatch();
}

bool ContactsRepository::checkIsRight(const QString &text, bool idQuery, const Contact &contact)
{
    if (idQuery)
        return contact.fallbackName.contains(text);
    return contact.fallbackName.contains(text) || contact.displayName.contains(text);
}

QCoro::Task<QList<Contact>> ContactsRepository::search(QString text) const
{
    if (text.trimmed().isEmpty())
        co_return requestDirects();
    const bool idQuery = text.startsWith(QLatin1Char('@'));
    QList<Contact> kept;
    for (const auto &partner : requestDirects()) {
        if (checkIsRight(text, idQuery, partner))
            kept << partner;
    }
    QList<Contact> all = co_await requestGlobal(m_sources, text);
    all << kept;
    // Merged by id: a later contact takes the earlier one's place.
    QList<Contact> merged;
    QHash<QString, qsizetype> at;
    for (const auto &contact : all) {
        if (const auto found = at.constFind(contact.userId); found != at.cend()) {
            merged[*found] = contact;
        } else {
            at.insert(contact.userId, merged.size());
            merged << contact;
        }
    }
    co_return merged;
}

QCoro::Task<QList<Contact>> ContactsRepository::requestGlobal(ContactsSources sources, QString text)
{
    QList<Contact> found;
    QSet<QString> ids;
    if (isFullUserId(text) && sources.lookUp) {
        const std::optional<matrix::Profile> profile = co_await sources.lookUp(text);
        if (profile) {
            std::optional<QString> avatar;
            if (!profile->avatarUrl.isEmpty() && sources.thumbnail)
                avatar = sources.thumbnail(profile->avatarUrl);
            found << Contact{text, avatar, profile->displayName, QString(), QString()};
            ids.insert(text);
        }
    }
    QString term = text;
    if (const qsizetype at = term.indexOf(QLatin1Char('@')); at >= 0)
        term.remove(at, 1);
    try {
        if (!sources.directory)
            co_return QList<Contact>{};
        const matrix::UserDirectoryResult result = co_await sources.directory(term);
        for (const auto &entry : result.results) {
            if (ids.contains(entry.userId))
                continue;
            ids.insert(entry.userId);
            std::optional<QString> avatar;
            if (!entry.avatarUrl.isEmpty() && sources.thumbnail)
                avatar = sources.thumbnail(entry.avatarUrl);
            found << Contact{entry.userId, avatar, entry.displayName, entry.userId, QString()};
        }
    } catch (...) {
        if (sources.logError)
            sources.logError(std::current_exception());
        co_return QList<Contact>{};
    }
    co_return found;
}

} // namespace quelt::contacts
