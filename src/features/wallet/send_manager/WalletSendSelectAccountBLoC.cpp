/*
 * A two-stage choice over a fixed list of kinds: a selection can be moved any number of times
 * until a submit ends it, and add() is the one place that changes the state after construction.
 */
#include "WalletSendSelectAccountBLoC.h"

#include <algorithm>

namespace quelt::sendmanager {

using namespace selectaccount;

// m_state is initialised from m_offered, not from the moved-from parameter, so m_offered has to
// stay declared first. With an empty list the mark falls back to ever, which add() would then
// refuse.
WalletSendSelectAccountBLoC::WalletSendSelectAccountBLoC(std::vector<SelectWalletAccountType> offered)
    : m_offered(std::move(offered)),
      m_state(Selection{m_offered.empty() ? SelectWalletAccountType::ever : m_offered.front()})
{
}

bool WalletSendSelectAccountBLoC::isOffered(SelectWalletAccountType kind) const
{
    return std::find(m_offered.begin(), m_offered.end(), kind) != m_offered.end();
}

bool WalletSendSelectAccountBLoC::add(const WalletSendSelectAccountEvent &event)
{
    if (std::holds_alternative<Process>(m_state))
        return false;
    if (const auto *select = std::get_if<Select>(&event)) {
        if (!isOffered(select->accountType))
            return false;
        m_state = Selection{select->accountType};
        return true;
    }
    const auto &submit = std::get<Submit>(event);
    if (!isOffered(submit.accountType))
        return false;
    // The submitted kind comes from the event and may differ from the marked one.
    m_state = Process{submit.accountType};
    return true;
}

} // namespace quelt::sendmanager
