#pragma once

#include <chrono>
#include <exception>

namespace quelt {

// Why the server would not take a message; kept with the failed message.
enum class SendFailure {
    none,
    tooLarge,    // 413, M_TOO_LARGE
    forbidden,   // 403, M_FORBIDDEN
    refused,     // any other refusal (400, an M_ code, an answer without an event id)
    unavailable, // the account has no such room any more
};

// What to do after one attempt to send a message failed. Failures that may
// pass (no connection, time-outs, the server's own errors, a rate limit that
// outlasted the pipeline's waits) are tried again after a wait that doubles
// from one second up to five minutes (a rate limit waits as the server asked);
// refusals are final.
struct SendVerdict {
    bool retry = false;
    std::chrono::milliseconds wait{0};
    SendFailure failure = SendFailure::none;
    // The account went away (signed out) during the attempt: the message
    // waits for it instead of being tried again.
    bool accountGone = false;
};

namespace SendRetryPolicy {

inline constexpr std::chrono::milliseconds firstWait{1'000};
inline constexpr std::chrono::milliseconds longestWait{300'000};

// The wait before attempt `attempt` + 1 (0 after the first failure).
std::chrono::milliseconds backoff(int attempt);
// `attempt` counts the earlier failures of the same message.
SendVerdict judge(std::exception_ptr error, int attempt);
// A send that answered without an event id.
SendVerdict judgeNoEventId();

// Stored form of a failure ("too_large" …) and back.
const char *failureName(SendFailure failure);
SendFailure failureFromName(const char *name);

} // namespace SendRetryPolicy

} // namespace quelt
