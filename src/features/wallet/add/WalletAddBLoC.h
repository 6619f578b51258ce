#pragma once

#include "Bloc.h"
#include "IWalletAddRepository.h"
#include "UnionText.h"

#include <memory>
#include <variant>

namespace quelt::walletadd {

// Events of the import and create flows. Seed words and passwords are left
// out of every printed form.
struct SubmitSeed {
    static constexpr const char *unionName = "WalletAddEvent";
    static constexpr const char *memberName = "submitSeed";
    QStringList seed;
    bool operator==(const SubmitSeed &) const = default;
};
struct SubmitPassword {
    static constexpr const char *unionName = "WalletAddEvent";
    static constexpr const char *memberName = "submitPassword";
    QStringList seed;
    QString password;
    bool operator==(const SubmitPassword &) const = default;
};
struct EnableBiometry {
    static constexpr const char *unionName = "WalletAddEvent";
    static constexpr const char *memberName = "enableBiometry";
    QStringList seed;
    QString password;
    bool enable = false;
    QString fields() const { return FieldList().add("enable", enable); }
    bool operator==(const EnableBiometry &) const = default;
};
struct ContinueMultiWallet {
    static constexpr const char *unionName = "WalletAddEvent";
    static constexpr const char *memberName = "continueMultiWallet";
    QStringList phrase;
    QString password;
    bool operator==(const ContinueMultiWallet &) const = default;
};
struct SubmitSaveSeed {
    static constexpr const char *unionName = "WalletAddEvent";
    static constexpr const char *memberName = "submitSaveSeed";
    QStringList phrase;
    QString password;
    bool save = false;
    QString fields() const { return FieldList().add("save", save); }
    bool operator==(const SubmitSaveSeed &) const = default;
};
using Event = std::variant<SubmitSeed, SubmitPassword, EnableBiometry, ContinueMultiWallet, SubmitSaveSeed>;

// States; the first is Seed.
struct Seed {
    static constexpr const char *unionName = "WalletAddState";
    static constexpr const char *memberName = "seed";
    bool operator==(const Seed &) const = default;
};
struct Password {
    static constexpr const char *unionName = "WalletAddState";
    static constexpr const char *memberName = "password";
    QStringList seed;
    bool operator==(const Password &) const = default;
};
struct ProcessCheckPassword {
    static constexpr const char *unionName = "WalletAddState";
    static constexpr const char *memberName = "processCheckPassword";
    QStringList seed;
    QString password;
    bool operator==(const ProcessCheckPassword &) const = default;
};
struct InvalidPassword {
    static constexpr const char *unionName = "WalletAddState";
    static constexpr const char *memberName = "invalidPassword";
    QStringList seed;
    bool limitExceeded = false;
    QString password;
    QString fields() const { return FieldList().add("limitExceeded", limitExceeded); }
    bool operator==(const InvalidPassword &) const = default;
};
struct Biometry {
    static constexpr const char *unionName = "WalletAddState";
    static constexpr const char *memberName = "biometry";
    QStringList seed;
    QString password;
    bool useFaceBiometry = false;
    QString fields() const { return FieldList().add("useFaceBiometry", useFaceBiometry); }
    bool operator==(const Biometry &) const = default;
};
struct ProcessAddAccount {
    static constexpr const char *unionName = "WalletAddState";
    static constexpr const char *memberName = "processAddAccount";
    bool operator==(const ProcessAddAccount &) const = default;
};
struct ProcessConnectWallet {
    static constexpr const char *unionName = "WalletAddState";
    static constexpr const char *memberName = "processConnectWallet";
    bool operator==(const ProcessConnectWallet &) const = default;
};
struct ProcessSetCredentials {
    static constexpr const char *unionName = "WalletAddState";
    static constexpr const char *memberName = "processSetCredentials";
    bool operator==(const ProcessSetCredentials &) const = default;
};
struct MultiWalletNotification {
    static constexpr const char *unionName = "WalletAddState";
    static constexpr const char *memberName = "multiWalletNotification";
    WalletAddAccount account;
    QList<WalletAddAccount> otherAccounts;
    QStringList phrase;
    QString password;
    QString fields() const { return FieldList().add("account", account.address).add("otherAccounts", qsizetype(otherAccounts.size())); }
    bool operator==(const MultiWalletNotification &) const = default;
};
struct Success {
    static constexpr const char *unionName = "WalletAddState";
    static constexpr const char *memberName = "success";
    bool operator==(const Success &) const = default;
};
struct Error {
    static constexpr const char *unionName = "WalletAddState";
    static constexpr const char *memberName = "error";
    WalletAddExceptionType type = WalletAddExceptionType::unknown;
    // notSupported: the wallet core's own words, naming the wallet type, as
    // the send form shows them ("The wallet type walletV3 is not supported
    // by this wallet core").
    QString detail;
    QString fields() const
    {
        FieldList list;
        list.add("exception", quelt::toString(type));
        if (!detail.isEmpty())
            list.add("detail", detail);
        return list;
    }
    bool operator==(const Error &) const = default;
};
using State = std::variant<Seed, Password, ProcessCheckPassword, InvalidPassword, Biometry, ProcessAddAccount,
                           ProcessConnectWallet, ProcessSetCredentials, MultiWalletNotification, Success, Error>;

// The error view's text for an error state (it follows "An error has occurred:\n").
QString errorText(const Error &error);

// The import flow (and, with Kind::create, the creating one, which binds the
// address before the tokens hook): checks the password, offers biometric
// unlock, adds the key and its account, binds the address, shows the notice
// when other accounts exist, backs up the chat login and unlocks the key
// backup. An event that arrives while another one runs is ignored, so a
// second submit cannot start a second add.
class WalletAddBLoC final : public Bloc<Event, State> {
public:
    enum class Kind { import, create };

    explicit WalletAddBLoC(std::shared_ptr<IWalletAddRepository> repository, Kind kind = Kind::import,
                           QObject *parent = nullptr);

    bool busy() const { return m_busy; }

protected:
    QCoro::Task<> onEvent(Event event) override;
    std::optional<State> errorStateFor(const std::exception_ptr &error) override;
    bool isKnownFailure(const std::exception_ptr &error) const override;

private:
    QCoro::Task<> handle(Event event);
    QCoro::Task<> addingSteps(QStringList seed, QString password);
    QCoro::Task<> saveSeed(QStringList phrase, QString password);

    std::shared_ptr<IWalletAddRepository> m_repository;
    Kind m_kind;
    bool m_busy = false;
};

} // namespace quelt::walletadd
