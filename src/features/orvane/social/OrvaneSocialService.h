#pragma once

#include "OrvaneSocialEpoch.h"

#include "HttpTransport.h"
#include "SessionAuthorizer.h"

#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <memory>

namespace quelt {
class Clock;
}

namespace quelt::orvane {

// Where the social epochs come from.
class IOrvaneSocialService {
public:
    virtual ~IOrvaneSocialService() = default;
    // The epochs in the server's order; fails when the request fails or the
    // body does not read as an epoch list.
    virtual QCoro::Task<QList<OrvaneSocialEpoch>> epochs() = 0;
};

// GET "_social_quests/epochs" below the session's homeserver, signed for that
// homeserver only. Only the body counts: an error object is no list and
// fails the read. The answer is read on a worker: a long season list stays
// off the UI thread.
class OrvaneSocialService final : public IOrvaneSocialService {
public:
    static constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;

    // `clock` outlives the service; a request still running keeps the
    // transport.
    OrvaneSocialService(matrix::SessionAuthorizer session, std::shared_ptr<matrix::IHttpTransport> transport,
                        Clock &clock, std::chrono::milliseconds answerLimit = std::chrono::seconds(35));

    QCoro::Task<QList<OrvaneSocialEpoch>> epochs() override;

    QUrl endpoint() const;

private:
    matrix::SessionAuthorizer m_session;
    std::shared_ptr<matrix::IHttpTransport> m_transport;
    Clock &m_clock;
    std::chrono::milliseconds m_answerLimit;
};

} // namespace quelt::orvane
