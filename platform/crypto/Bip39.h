#pragma once

#include "SecureBytes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string_view>

namespace quelt::crypto {

// BIP-39 mnemonic phrases over the standard English word list.
class Bip39 {
public:
    static constexpr int WordCount = 2048;
    static constexpr int SeedSize = 64;

    static const std::array<std::string_view, WordCount> &wordList();
    // The position of the word in the list, or -1.
    static int indexOf(QStringView word);
    // Every word of the list that begins with the prefix, in list order.
    static QStringList hints(QStringView prefix);

    // Normalises a typed phrase (NFKD, lower case) and splits it at any run
    // of Unicode white space.
    static QStringList splitPhrase(const QString &phrase);
    // 12, 15, 18, 21 or 24.
    static bool isBip39WordCount(qsizetype words);

    // A new phrase from fresh entropy: 12, 15, 18, 21 or 24 words.
    static QStringList generate(int words = 12);
    // The phrase for 16, 20, 24, 28 or 32 bytes of entropy.
    static QStringList fromEntropy(QByteArrayView entropy);
    // The entropy of a phrase whose words and checksum are valid.
    static std::optional<SecureBytes> toEntropy(const QStringList &words);
    static bool isValid(const QStringList &words);

    // PBKDF2-HMAC-SHA512, 2048 rounds, salt "mnemonic" + passphrase, both
    // NFKD-normalised. The words are not checked against the list.
    static SecureBytes toSeed(const QStringList &words, const QString &passphrase = {});
};

} // namespace quelt::crypto
