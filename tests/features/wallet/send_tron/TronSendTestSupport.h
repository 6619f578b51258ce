#pragma once

// What the Tron send tests share: the wallet's phrase behind a password, a
// current account that can be taken away, and a loop that runs the flow on
// the fake clock.

#include "FakeClock.h"
#include "IWalletCurrentAccount.h"
#include "IWalletSeedSource.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>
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
        co_return words;
    }
};

// Lets loopback sockets and workers run in real time while the fake clock
// moves in steps, until `done` holds.
inline bool pumpUntil(FakeClock &clock, const std::function<bool()> &done, int steps = 3000,
                      std::chrono::milliseconds step = std::chrono::milliseconds(100))
{
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < 2; ++j) {
            QEventLoop loop;
            QTimer::singleShot(1, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (done())
            return true;
        clock.advance(step);
    }
    return done();
}

} // namespace quelt::test
