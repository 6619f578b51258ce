#pragma once

// What the Tron send tests share: the wallet's phrase behind a password, a
// current account that can be taken away, and a loop that runs the flow on
// the fake clock.

#include "FakeClock.h"
#include "IWalletCurrentAccount.h"
#include "IWalletSeedSource.h"

#include "OnFakeClock.h"

#include <QElapsedTimer>

#include <stdexcept>

namespace quelt::test {

// "abandon × 11, about": its Tron account is TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH.
inline const QStringList TronTestPhrase =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about")
        .split(u' ');
inline const QString TronOwn = QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH");
inline const QString TronRecipient = QStringLiteral("TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf");
inline const QString TronUsdt = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");

class FakeTronSeeds final : public IWalletSeedSource, public IWalletCurrentAccount {
public:
    QStringList words = TronTestPhrase;
    QString password = QStringLiteral("right horse");
    bool hasAccount = true;
    bool hasSeed = true;
    int exports = 0;

    bool hasCurrentAccount() const override { return hasAccount; }
    QCoro::Task<std::optional<QStringList>> currentSeedPhrase(QString given) override
    {
        ++exports;
        if (given != password)
            throw std::runtime_error("the password does not open the key");
        if (!hasSeed)
            co_return std::nullopt;
        // A copy: returning the member itself would move it away.
        const QStringList phrase = words;
        co_return phrase;
    }
};

// The Tron node's transports pause between requests, the flow polls for
// receipts and requests time out, all on the clock: this moves the clock
// in steps, letting loopback replies and workers arrive in between (the
// shared pumping), until `done` holds. The limit is real time, a guard
// against a hang.
template <typename Done>
bool advanceUntil(FakeClock &clock, Done &&done, std::chrono::milliseconds step = std::chrono::milliseconds(100),
                  std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limit.count()) {
        if (pumpUntil(clock, done, std::chrono::milliseconds(3)))
            break;
        clock.advance(step);
    }
    return done();
}

} // namespace quelt::test
