#pragma once

#include <QString>

namespace quelt {

// The checks of the registration form's fields, as the pages run them on
// every change.
struct SignupFormRules {
    struct UsernameCheck {
        bool empty = false;
        bool tooLong = false;
        bool invalid = false;
        bool valid() const { return !empty && !tooLong && !invalid; }
        bool operator==(const UsernameCheck &) const = default;
    };
    struct EmailCheck {
        bool empty = false;
        bool invalidFormat = false;
        bool valid() const { return !empty && !invalidFormat; }
        bool operator==(const EmailCheck &) const = default;
    };

    // A user id is "@" + name + ":" + server and may hold 255 characters.
    static int usernameMaxLength(const QString &serverTitle);
    static UsernameCheck checkUsername(const QString &text, const QString &serverTitle);
    static EmailCheck checkEmail(const QString &text);

    // Whether some part of the text is an e-mail address in the RFC 5322
    // form (searched for anywhere, case-sensitive). The search is bounded:
    // a text that would take the matcher too long counts as no address.
    static bool containsEmailAddress(const QString &text);
};

} // namespace quelt
