#pragma once

#include "IdentityProviderSSO.h"
#include "ServerModel.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

namespace quelt {

class RecentServersManager;

// What the sign-in and sign-up screens share once a server has answered:
// its single-sign-on providers as the provider buttons read them, and the
// server kept among the recent ones.

// The providers for the buttons: id, name, light and dark icon names and,
// when the provider has a picture and an address maker is given, its address.
QVariantList ssoProviderEntries(const QList<IdentityProviderSSO> &providers,
                                const std::function<QString(const QString &mxc)> &iconAddress);

// Adds the server to the recent ones without waiting; a failed write is
// logged (the list in memory has moved all the same).
void rememberRecentServer(RecentServersManager &recent, ServerModel server);

// How the sign-in and sign-up forms name the server: the host of its address
// text ("https://host:8448/" or "host:8448"), with the port when one is
// given; the text itself when it names no host.
QString serverNameOf(const QString &address);

} // namespace quelt
