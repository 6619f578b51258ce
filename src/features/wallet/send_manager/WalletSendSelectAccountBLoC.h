#pragma once

#include "WalletSendKinds.h"

#include <variant>
#include <vector>

namespace quelt::sendmanager {

namespace selectaccount {
struct Select {
    SelectWalletAccountType accountType;
    bool operator==(const Select &) const = default;
};
struct Submit {
    SelectWalletAccountType accountType;
    bool operator==(const Submit &) const = default;
};
struct Selection {
    SelectWalletAccountType accountType;
    bool operator==(const Selection &) const = default;
};
struct Process {
    SelectWalletAccountType accountType;
    bool operator==(const Process &) const = default;
};
} // namespace selectaccount

using WalletSendSelectAccountEvent = std::variant<selectaccount::Select, selectaccount::Submit>;
using WalletSendSelectAccountState = std::variant<selectaccount::Selection, selectaccount::Process>;

// The choice of the sending kind when several reach the recipient. Only
// offered kinds can be marked or submitted; the first offered one is marked
// at the start. Once a kind is submitted its send page takes over and the
// choice is over.
class WalletSendSelectAccountBLoC {
public:
    explicit WalletSendSelectAccountBLoC(std::vector<SelectWalletAccountType> offered);

    const WalletSendSelectAccountState &state() const { return m_state; }
    const std::vector<SelectWalletAccountType> &offered() const { return m_offered; }
    // Applies the event; false when it was ignored.
    bool add(const WalletSendSelectAccountEvent &event);

private:
    bool isOffered(SelectWalletAccountType kind) const;

    std::vector<SelectWalletAccountType> m_offered;
    WalletSendSelectAccountState m_state;
};

} // namespace quelt::sendmanager
