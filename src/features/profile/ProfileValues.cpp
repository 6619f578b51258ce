/*
 * Turns strings from the server into values the profile popup can show or link to. The functions
 * keep no state and answer unfit input with an empty value or false instead of an error.
 * domainRows() joins the others: plainLine() makes the visible name, and domainLink(), guarded by
 * looksLikeDomain(), makes the address.
 */
#include "ProfileValues.h"

#include "ClientAccountTypes.h"

namespace quelt::profile {

// "@ann:example.org" gives "@ann" and "example.org"; with ":8448" appended there are three pieces,
// so both stay empty.
UserIdParts splitUserId(const QString &userId)
{
    const QStringList pieces = userId.split(u':');
    if (pieces.size() != 2)
        return {};
    return {pieces.at(0), pieces.at(1)};
}

// Lengths count UTF-16 units: if unit 256 is the first half of a pair, the result has 255.
QString plainLine(const QString &text, int maxChars)
{
    QString out = text.left(maxChars);
    for (QChar &c : out) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = u' ';
    }
    // A cut through a surrogate pair leaves half a character.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

// "@ann:example.org" is cut to "@ann", then to "ann".
QString shownName(const std::optional<matrix::Profile> &profile)
{
    if (!profile)
        return QStringLiteral("User");
    if (!profile->displayName.isEmpty())
        return plainLine(profile->displayName);
    return plainLine(profile->userId.section(u':', 0, 0).mid(1));
}

// A leading, trailing or doubled dot yields an empty label and fails. Letters beyond ASCII pass;
// domainLink() percent-encodes them.
bool looksLikeDomain(const QString &name)
{
    if (name.isEmpty() || name.size() > 253)
        return false;
    const QStringList labels = name.split(u'.');
    if (labels.size() < 2)
        return false;
    for (const QString &label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (const QChar c : label) {
            if (c != u'-' && !c.isLetterOrNumber())
                return false;
        }
    }
    return true;
}

// The name is appended as text, so a prefix with a query or fragment is refused: the name would
// land inside it.
QUrl domainLink(const QUrl &prefix, const QString &name)
{
    if (!prefix.isValid() || prefix.scheme() != QLatin1String("https") || prefix.host().isEmpty() ||
        !prefix.userInfo().isEmpty() || prefix.hasQuery() || prefix.hasFragment() || !looksLikeDomain(name))
        return {};
    QString base = prefix.toString(QUrl::FullyEncoded);
    if (!base.endsWith(u'/'))
        base += u'/';
    return QUrl(base + QString::fromLatin1(QUrl::toPercentEncoding(name)), QUrl::StrictMode);
}

QList<DomainRow> domainRows(const QStringList &domains, const QUrl &prefix)
{
    QList<DomainRow> rows;
    rows.reserve(domains.size());
    for (const QString &name : domains) {
        DomainRow row;
        row.name = plainLine(name);
        row.ever = name.endsWith(QLatin1String(".ever"));
        // Uses the raw name, not row.name: a name that plainLine() altered must not link to a
        // different domain.
        if (!row.ever)
            row.link = domainLink(prefix, name);
        rows.append(row);
    }
    return rows;
}

} // namespace quelt::profile
