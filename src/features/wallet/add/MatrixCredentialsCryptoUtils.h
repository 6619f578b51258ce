#pragma once

#include "ILoginWallet.h"
#include "SignedData.h"

#include <QStringList>

namespace quelt {

// The backup document of a chat login:
// {"auth": Base64(box of Base64(login JSON)), "auth_key": lookup key},
// both boxes sealed under the key pair's secret text.
class MatrixCredentialsCryptoUtils {
public:
    // Compact JSON {"userId": ..., "userPassword": ...}, members in this order.
    static QByteArray loginJson(const MatrixCredentials &credentials);
    // Throws std::runtime_error unless both members are texts.
    static MatrixCredentials readLoginJson(QByteArrayView json);

    static QString encodeSecrets(const QStringList &words, const QString &userId, const QString &password);
    static QString encodeSecrets(const walletcore::keystore::Keypair &pair, const QString &userId,
                                 const QString &password);
    // The login of an "auth" value; throws for bad Base64, a box that does
    // not open under the key pair or a malformed login.
    static MatrixCredentials decodeCredentials(const QString &encoded, const walletcore::keystore::Keypair &pair);
};

} // namespace quelt
