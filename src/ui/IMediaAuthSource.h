#pragma once

#include "SessionAuthorizer.h"

#include <mutex>
#include <optional>

namespace quelt {

// Where the image loader takes the active account's request signer from; its
// homeserver is also the one origin pictures are loaded from. It is asked on
// the image loading threads, so implementations must be thread-safe.
class IMediaAuthSource {
public:
    virtual ~IMediaAuthSource() = default;
    virtual std::optional<matrix::SessionAuthorizer> mediaAuthorizer() const = 0;
};

// A source that holds the signer it was last given; the application updates
// it whenever the active account changes or signs out.
class MediaAuthSource : public IMediaAuthSource {
public:
    void set(std::optional<matrix::SessionAuthorizer> authorizer)
    {
        std::lock_guard lock(m_mutex);
        m_authorizer = std::move(authorizer);
    }
    std::optional<matrix::SessionAuthorizer> mediaAuthorizer() const override
    {
        std::lock_guard lock(m_mutex);
        return m_authorizer;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<matrix::SessionAuthorizer> m_authorizer;
};

} // namespace quelt
