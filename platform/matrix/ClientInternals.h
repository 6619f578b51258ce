#pragma once

#include "MatrixClient.h"
#include "MatrixHttp.h"
#include "MatrixStore.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace quelt::matrix {

// What a client keeps to itself: the request pipeline that carries the
// session's token, the account's database and the device's end-to-end
// encryption. For the client's own endpoint groups kept in their own classes
// (secret storage, key backup, cross-signing) and for tests; the application
// never includes this header, it reaches all of this through typed calls.
struct ClientInternals {
    static MatrixHttp &http(MatrixClient &client) { return client.m_http; }
    static QString accessToken(const MatrixClient &client) { return client.m_http.accessToken(); }
    static std::shared_ptr<MatrixStore> store(const MatrixClient &client) { return client.m_store; }
    // Null until signed in and the Olm account is loaded or created.
    static e2ee::Encryption *encryption(const MatrixClient &client) { return client.m_encryption.get(); }
    // A share of it, as a sync follow-up still running holds one.
    static std::shared_ptr<e2ee::Encryption> sharedEncryption(const MatrixClient &client)
    {
        return client.m_encryption;
    }
    // Account data read from the server itself (before the first sync has
    // brought it), visible to every reader of the client's copy.
    static void noteAccountData(MatrixClient &client, const QString &type, const QJsonObject &content)
    {
        if (type != QLatin1String("m.direct"))
            client.m_accountData.insert(type, content);
    }
    // Runs `work` on the store on the client's worker, in turn with the sync writes.
    static QCoro::Task<> withStore(MatrixClient &client, std::function<void(MatrixStore &)> work)
    {
        return client.runOnStore(std::move(work));
    }
};

} // namespace quelt::matrix
