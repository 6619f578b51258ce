#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quelt::matrix {
struct Profile;
}

namespace quelt::profile {

// The user name ("@ann") and server ("example.org") of a user id. An id that
// does not split into exactly two pieces at ":" (a server with a port, say)
// gives both empty: the id row still shows the whole id.
struct UserIdParts {
    QString userName;
    QString server;
    friend bool operator==(const UserIdParts &, const UserIdParts &) = default;
};
UserIdParts splitUserId(const QString &userId);

// Text from the server made fit for one plain line: control characters and
// line or paragraph separators become spaces, and anything past `maxChars`
// is cut (the view elides what still does not fit).
QString plainLine(const QString &text, int maxChars = 256);

// The name the header shows: the display name; without one the id's local
// part without its "@"; "User" when there is no profile at all.
QString shownName(const std::optional<matrix::Profile> &profile);

// Whether a name from the server looks like a domain name: two or more
// labels of letters, digits and inner hyphens, none longer than 63, at most
// 253 in all. Anything holding "/", "?", "#", spaces and the like does not.
bool looksLikeDomain(const QString &name);

// The profile link of a domain under `prefix`, or an empty address: only an
// https prefix with a host and no user information, and only a name that
// looks like a domain, percent-encoded as one path segment.
QUrl domainLink(const QUrl &prefix, const QString &name);

struct DomainRow {
    QString name;   // fit for one line
    bool ever = false;
    QUrl link;      // empty: no link, the copy icon copies the name
    friend bool operator==(const DomainRow &, const DomainRow &) = default;
};
// ".ever" names are titled by the chat server's own domains and carry no
// link; the others link to their profile page when that is safe.
QList<DomainRow> domainRows(const QStringList &domains, const QUrl &prefix);

} // namespace quelt::profile
