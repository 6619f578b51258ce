#include "BackgroundService.h"

#include "BackgroundHostApi.h"

namespace quelt::background {

QCoro::Task<BooleanValue> BackgroundService::isPollEnabled()
{
    BackgroundHostApi api(m_messenger);
    co_return co_await api.isPollEnabled();
}

QCoro::Task<Auth> BackgroundService::getAuth()
{
    BackgroundHostApi api(m_messenger);
    co_return co_await api.getAuth();
}

QCoro::Task<> BackgroundService::notify(NotifyMessage message)
{
    BackgroundHostApi api(m_messenger);
    co_await api.notify(message);
}

} // namespace quelt::background
