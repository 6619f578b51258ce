#pragma once

// The wallet's side of an Ethereum send, faked: whether there is a current
// account, and the seed phrase its password unlocks.

#include "IWalletCurrentAccount.h"
#include "IWalletSeedSource.h"

#include <QStringList>

#include <stdexcept>

namespace quelt::test {

class FakeCurrentAccount final : public IWalletCurrentAccount {
public:
    bool present = true;
    bool hasCurrentAccount() const override { return present; }
};

// Unlocks `phrase` with `password` only; without a phrase the account's key
// is not a stored seed's master key.
class FakeSeedSource final : public IWalletSeedSource {
public:
    FakeSeedSource(QStringList phrase, QString password) : phrase(std::move(phrase)), password(std::move(password)) {}
    QStringList phrase;
    QString password;
    int exports = 0;
    QCoro::Task<std::optional<QStringList>> currentSeedPhrase(QString given) override
    {
        ++exports;
        if (given != password)
            throw std::runtime_error("the keystore refused the password");
        if (phrase.isEmpty())
            co_return std::nullopt;
        QStringList words = phrase;
        co_return words;
    }
};

} // namespace quelt::test
