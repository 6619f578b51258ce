#pragma once

#include <QString>
#include <QUrl>

#include <variant>

namespace quelt::browser {

// What the address bar does with a submitted text. The browser opens only
// sites of the ".ever" domain, over http or https.
namespace address {

// Nothing happens: an empty text, one that is no address, or one in which
// the address pattern finds nothing (a plain word).
struct Ignore {
    bool operator==(const Ignore &) const = default;
};
// Load this address in the active tab, or in a new one.
struct Open {
    QUrl url;
    bool operator==(const Open &) const = default;
};
// The browser does not open it: the start page tells why.
struct Refuse {
    QString text;
    bool operator==(const Refuse &) const = default;
};

} // namespace address

using AddressDecision = std::variant<address::Ignore, address::Open, address::Refuse>;

// The pattern an address must contain somewhere before it is looked at
// further (matched case-insensitively).
const QString &addressPattern();
bool matchesAddressPattern(const QString &text);

// The address bar's rule. A text without a scheme is opened over http when
// it ends in ".ever" (it is then the whole authority); with a scheme, only
// http and https are opened, and only when the host ends in ".ever": text
// after the host (a fragment, a path) never makes another site acceptable.
AddressDecision decideAddress(const QString &text);

// Whether an address given to the screen from elsewhere (a link, a history
// entry) may be loaded in a tab at all: web addresses only, never scripts,
// files or the program's own schemes.
bool isLoadableAddress(const QUrl &url);

// The address without user name and password.
QUrl withoutCredentials(const QUrl &url);

} // namespace quelt::browser
