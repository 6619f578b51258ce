/*
 * Fetches the epoch list over HTTP and turns the body into epochs. The request is built and signed
 * first, the wait is bounded by the answer limit, and the body is then parsed on a worker thread.
 * Failures reach the caller as exceptions from the awaited task, with a missing quest API kept
 * apart from a body that does not read.
 */
#include "OrvaneSocialService.h"

#include "EverHttp.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace quelt::orvane {

namespace {

struct ReadResult {
    QList<OrvaneSocialEpoch> epochs;
    std::optional<QString> failure;
};

ReadResult readOnWorker(const QByteArray &body)
{
    ReadResult result;
    try {
        result.epochs = readSocialEpochs(body);
    } catch (const std::exception &error) {
        // The parser's exception crosses back from the worker as text; epochs() throws it again as
        // a SocialEpochsFormatError.
        result.failure = QString::fromUtf8(error.what());
    }
    return result;
}

} // namespace

OrvaneSocialService::OrvaneSocialService(matrix::SessionAuthorizer session,
                                         std::shared_ptr<matrix::IHttpTransport> transport, Clock &clock,
                                         std::chrono::milliseconds answerLimit)
    : m_session(std::move(session)), m_transport(std::move(transport)), m_clock(clock), m_answerLimit(answerLimit)
{
}

QUrl OrvaneSocialService::endpoint() const
{
    return EverHttp::resolve(m_session.homeserver(), "_social_quests/epochs");
}

QCoro::Task<QList<OrvaneSocialEpoch>> OrvaneSocialService::epochs()
{
    matrix::HttpRequest request;
    request.method = "GET";
    request.url = endpoint();
    request.maxResponseBytes = kMaxAnswerBytes;
    // Checked before signing, so no request goes out without an address.
    if (request.url.isEmpty())
        throw SocialEpochsFormatError("the homeserver has no address");
    m_session.authorize(request);
    // What the wait needs is held here: the service may go while it runs.
    const std::shared_ptr<matrix::IHttpTransport> transport = m_transport;
    Clock &clock = m_clock;
    const EverHttpAnswer answer = co_await EverHttp::send(*transport, clock, std::move(request), m_answerLimit);
    // Tested before the body is read, since a 404 body would otherwise end as a format error.
    if (answer.status == 404)
        throw QuestApiMissingError();
    ReadResult read = co_await QtConcurrent::run(&readOnWorker, answer.body);
    if (read.failure)
        throw SocialEpochsFormatError(read.failure->toStdString());
    co_return std::move(read.epochs);
}

} // namespace quelt::orvane
