#include "SendRetryPolicy.h"

#include "MatrixException.h"

#include <algorithm>
#include <cstring>

namespace quelt::SendRetryPolicy {

std::chrono::milliseconds backoff(int attempt)
{
    const int doublings = std::clamp(attempt, 0, 20);
    const auto wait = firstWait * (qint64(1) << doublings);
    return std::min<std::chrono::milliseconds>(wait, longestWait);
}

SendVerdict judge(std::exception_ptr error, int attempt)
{
    using Kind = matrix::MatrixException::Kind;
    SendVerdict verdict;
    try {
        std::rethrow_exception(error);
    } catch (const matrix::MatrixException &e) {
        switch (e.kind()) {
        case Kind::Network:
        case Kind::Timeout:
        case Kind::BadResponse: // cut short or garbled on the way: the same transaction id is safe to repeat
            verdict.retry = true;
            break;
        case Kind::Cancelled:
            verdict.retry = true;
            verdict.accountGone = true;
            break;
        case Kind::Server: {
            const int status = e.httpStatus();
            if (status == 429 || status >= 500 || status == 408 || status == 0) {
                verdict.retry = true;
                if (status == 429 && e.retryAfterMs())
                    verdict.wait = std::chrono::milliseconds(*e.retryAfterMs());
            } else if (status == 413 || e.errcode() == QLatin1String("M_TOO_LARGE")) {
                verdict.failure = SendFailure::tooLarge;
            } else if (status == 403 || e.errcode() == QLatin1String("M_FORBIDDEN")) {
                verdict.failure = SendFailure::forbidden;
            } else {
                verdict.failure = SendFailure::refused;
            }
            break;
        }
        case Kind::Unsupported:
        case Kind::InvalidArgument:
            verdict.failure = SendFailure::refused;
            break;
        }
    } catch (...) {
        // Anything else (thumbnail making, a broken file) will not pass by
        // itself.
        verdict.failure = SendFailure::refused;
    }
    if (verdict.retry && verdict.wait.count() == 0)
        verdict.wait = backoff(attempt);
    verdict.wait = std::clamp<std::chrono::milliseconds>(
        verdict.wait, std::chrono::milliseconds(verdict.retry ? matrix::MatrixException::minServerWaitMs : 0),
        std::chrono::milliseconds(matrix::MatrixException::maxServerWaitMs));
    return verdict;
}

SendVerdict judgeNoEventId()
{
    SendVerdict verdict;
    verdict.failure = SendFailure::refused;
    return verdict;
}

namespace {
struct Name {
    SendFailure failure;
    const char *name;
};
constexpr Name kNames[] = {
    {SendFailure::none, ""},
    {SendFailure::tooLarge, "too_large"},
    {SendFailure::forbidden, "forbidden"},
    {SendFailure::refused, "refused"},
    {SendFailure::unavailable, "unavailable"},
};
} // namespace

const char *failureName(SendFailure failure)
{
    for (const auto &entry : kNames)
        if (entry.failure == failure)
            return entry.name;
    return "refused";
}

SendFailure failureFromName(const char *name)
{
    for (const auto &entry : kNames)
        if (std::strcmp(entry.name, name) == 0)
            return entry.failure;
    return SendFailure::refused;
}

} // namespace quelt::SendRetryPolicy
