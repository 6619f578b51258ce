#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace quelt {

// A provider entry of the server's single-sign-on login flow that cannot be
// used: not an object, or without a text "id" or "name".
class IdentityProviderFormatException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One single-sign-on identity provider the homeserver offers, with the
// bundled icons of the providers this app knows.
struct IdentityProviderSSO {
    QString id;
    QString name;
    // The provider's own icon (an mxc URI), when it names one.
    std::optional<QString> icon;
    // Bundled icons for the light and dark themes, by provider id.
    std::optional<QString> lightIcon;
    std::optional<QString> darkIcon;

    // Throws IdentityProviderFormatException for an unusable entry. The
    // entry's "brand" is not used.
    static IdentityProviderSSO fromJson(const QJsonValue &json);

    static std::optional<QString> lightIconFor(const QString &id);
    static std::optional<QString> darkIconFor(const QString &id);

    QString toString() const;
    bool operator==(const IdentityProviderSSO &) const = default;
};

} // namespace quelt
