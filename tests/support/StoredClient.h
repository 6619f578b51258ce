#pragma once

// Clients of the test homeserver that keep a store of their own, and so
// end-to-end encryption: the pickle key the app's key store would hand out,
// and signing in on such a store.

#include "Await.h"
#include "SignedInClient.h"

#include <MatrixClient.h>
#include <MatrixStore.h>

#include <QByteArray>
#include <QUuid>

#include <functional>
#include <memory>

namespace quelt::test {

inline QCoro::Task<QByteArray> handOutPickleKey(QByteArray key) { co_return key; }

// A pickle key source that hands out `key` every time it is asked.
inline std::function<QCoro::Task<QByteArray>(QString)> pickleKeyOf(QByteArray key)
{
    return [key](QString) { return handOutPickleKey(key); };
}

// A pickle key source with a fresh random key of its own.
inline std::function<QCoro::Task<QByteArray>(QString)> freshPickleKey()
{
    return pickleKeyOf(QUuid::createUuid().toByteArray());
}

// `user` signed in under the device and client name `name` on a client that
// does not sync until it is told to, with its store at `storePath` sealed by
// `storeKey` and a fresh pickle key; synced once.
inline std::unique_ptr<matrix::MatrixClient> signInWithStore(const tesths::TestUser &user,
                                                            matrix::IHttpTransport &transport, const QString &name,
                                                            const QString &storePath, const QString &storeKey)
{
    matrix::MatrixClientConfig config = tesths::quietClientConfig(name);
    config.pickleKey = freshPickleKey();
    auto client = tesths::signIn(user, transport, config, matrix::MatrixStore::open(storePath, storeKey), name);
    await(client->oneShotSync());
    return client;
}

} // namespace quelt::test
