#include "TokenWalletsService.h"

#include <QCoroTask>

#include <stdexcept>

namespace quelt::kestrom {

QCoro::Task<void> TokenWalletsService::init()
{
    if (m_initStarted)
        throw std::logic_error("the token ABIs are already set");
    m_initStarted = true;
    // Both reads run side by side; each is awaited in turn.
    QCoro::Task<QString> root = m_reader(kTokenRootAbi);
    QCoro::Task<QString> wallet = m_reader(kTokenWalletAbi);
    QString rootText = co_await std::move(root);
    QString walletText = co_await std::move(wallet);
    m_tokenRootAbi = std::move(rootText);
    m_tokenWalletAbi = std::move(walletText);
}

} // namespace quelt::kestrom
