#pragma once

// A stand-in for the epochs service: each call answers with the next
// scripted body, read by the real reader, or waits until the test releases
// it.

#include "OrvaneSocialEpoch.h"
#include "OrvaneSocialService.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>

namespace quelt::test {

class SocialEpochsFake final : public orvane::IOrvaneSocialService {
public:
    std::deque<QByteArray> bodies;
    // While set, calls wait for release().
    bool hold = false;
    int calls = 0;

    QCoro::Task<QList<orvane::OrvaneSocialEpoch>> epochs() override
    {
        ++calls;
        QByteArray body;
        if (hold) {
            auto promise = std::make_shared<QPromise<QByteArray>>();
            promise->start();
            m_held.push_back(promise);
            QFuture<QByteArray> future = promise->future();
            body = co_await future;
        } else if (!bodies.empty()) {
            body = bodies.front();
            if (bodies.size() > 1)
                bodies.pop_front();
        } else {
            body = "[]";
        }
        co_return orvane::readSocialEpochs(body);
    }

    int heldCount() const { return int(m_held.size()); }
    // Answers the oldest waiting call.
    void release(const QByteArray &body)
    {
        auto promise = m_held.front();
        m_held.pop_front();
        promise->addResult(body);
        promise->finish();
    }

private:
    std::deque<std::shared_ptr<QPromise<QByteArray>>> m_held;
};

} // namespace quelt::test
