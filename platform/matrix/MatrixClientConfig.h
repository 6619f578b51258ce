#pragma once

// The settings of one MatrixClient.

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace quelt::matrix {

struct MatrixClientConfig {
    QString clientName;
    // Login types this client can complete; the homeserver check fails when
    // the server offers none of them.
    QStringList supportedLoginTypes{QStringLiteral("m.login.password"), QStringLiteral("m.login.token"),
                                    QStringLiteral("m.login.sso"), QStringLiteral("m.login.email.identity")};
    std::chrono::milliseconds requestTimeout{30'000};
    std::chrono::milliseconds discoveryTimeout{5'000};
    // How long the server may hold a sync request.
    std::chrono::milliseconds syncLongPoll{30'000};
    // The shortest time from one sync request to the next after an answer:
    // a server that answers at once, news or not, is not asked many times
    // a second.
    std::chrono::milliseconds minSyncInterval{250};
    // Upper bound of the wait between failed syncs.
    std::chrono::milliseconds maxSyncBackoff{60'000};
    // Failed syncs in a row (no answer, time-out, server error) after which
    // the server counts as unreachable, and the longest wait between syncs
    // while it does, so that its return is noticed soon.
    int unreachableAfterFailures = 3;
    std::chrono::milliseconds unreachableRetry{2'000};
    qint64 maxSyncResponseBytes = 256ll * 1024 * 1024;
    // Attachments streamed to disk: the largest one taken when the
    // homeserver names no upload limit (it serves nothing larger than that
    // limit when it does), the whole transfer's deadline, and the longest
    // wait for the next byte.
    qint64 maxMediaDownloadBytes = 1024ll * 1024 * 1024;
    std::chrono::milliseconds mediaDownloadDeadline{30 * 60'000};
    std::chrono::milliseconds mediaDownloadIdle{30'000};
    // A file sent from disk: the whole upload's deadline and the longest
    // time without a byte going out or coming back. A large file on a slow
    // line takes far longer than any one request may.
    std::chrono::milliseconds mediaUploadDeadline{60 * 60'000};
    std::chrono::milliseconds mediaUploadIdle{60'000};
    // The newest events of each room a sync brings. A chat row shows the
    // newest message, which may lie behind many events rows leave out
    // (state changes, reactions, edits): the store keeps what syncs bring,
    // and a row finds its message there.
    int timelineLimit = 50;
    // Syncs bring only the members their events need; the whole list is
    // fetched where it is read (MatrixClient::loadMembers).
    bool lazyLoadMembers = true;
    QJsonObject syncFilter; // empty: built from timelineLimit and lazyLoadMembers
    bool startSyncAfterLogin = true;
    // How long a profile answer is reused when the caller gives no age.
    std::chrono::milliseconds profileCacheAge{60'000};
    // The key the end-to-end encryption state is pickled with, from the
    // secure store (made there on first use). Without it the client has no
    // end-to-end encryption: a key that lived only as long as the process
    // would leave the stored identity unreadable after a restart.
    std::function<QCoro::Task<QByteArray>(QString clientName)> pickleKey;
    // Awaited once the server has accepted a sign-in or registration and
    // before its session is stored, whichever flow signed in: the owner may
    // give a client without a database one here (adoptStore). A failure
    // fails the sign-in before anything is kept.
    std::function<QCoro::Task<>(QString clientName)> beforeSessionStored;
};

} // namespace quelt::matrix
