#pragma once

#include "ChatUiModel.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QSettings;

namespace quelt {

// Where the block explorers of the donation networks live, by network name
// as donations carry it ("ever", "venom", "tron"). Only these hosts open in
// the in-app browser. A setting; the values below are the defaults.
struct DonationExplorerHosts {
    QHash<QString, QString> hosts{{QStringLiteral("ever"), QStringLiteral("everscan.io")},
                                  {QStringLiteral("everscale"), QStringLiteral("everscan.io")},
                                  {QStringLiteral("venom"), QStringLiteral("venomscan.com")},
                                  {QStringLiteral("tron"), QStringLiteral("tronscan.org")}};
    std::optional<QString> hostOf(const QString &network) const;
    // "explorer_host_<network>" overrides (an empty value removes one).
    static DonationExplorerHosts fromPreferences(const QSettings &preferences);
};

// One day of a message's donations, earliest first.
struct DonationDay {
    QDate day; // local calendar day
    QList<DonateReaction> donations;
};

// The emoji reactions of one key.
struct EmojiCount {
    QString key;
    int count = 0;
};

// What the message information screen works out from a message's reactions.
class ChatMessageInfoRules {
public:
    // Donations (reactions whose key starts with "donate" and whose event is
    // a "m.quelt.wallet.donate" message with every field given) and emoji
    // reactions by key in the order first seen; a donation with missing
    // fields is in neither.
    struct Split {
        QList<DonateReaction> donations;
        QList<EmojiCount> emojis;
    };
    static Split split(const QList<ChatUiModelReaction> &reactions);

    // The donations by local day, days and donations in time order.
    static QList<DonationDay> groupByDay(QList<DonateReaction> donations);

    // "abcdef...wxyz" for ids longer than 6 characters, else the id whole.
    static QString ellipseTransaction(const QString &transaction);

    // What a tap on a donation's transaction does. The donation's "body" is
    // its sender's text: only an https address on the explorer of the
    // donation's network opens inside the app (and only while the app's
    // browser is there); another https address goes to the system browser;
    // anything else, or no body, copies the transaction id.
    enum class TransactionTap { OpenInApp, OpenInSystemBrowser, CopyId };
    static TransactionTap transactionTap(const DonateReaction &donation, const DonationExplorerHosts &explorers,
                                         bool inAppBrowser);
    // The body as an address when it is one that may be opened at all.
    static std::optional<QUrl> openableBody(const DonateReaction &donation);
};

} // namespace quelt
