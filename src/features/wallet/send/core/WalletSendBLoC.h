#pragma once

// The business logic of one send popup of an Everscale/Venom account:
// choosing the coin, a token or an NFT, preparing the transfer (fees,
// service fee, balance check), the details for confirmation, signing and
// sending, and the outcome. Events in, states out (closed unions below).
//
// One preparation and one send at a time: a send event while a preparation
// runs, and a confirm event while a send runs or after it, are ignored, so
// a double tap never builds or signs a second message. The success, error
// states are final. Closing the popup (closeBloc) stops the states but not
// a running send: its result still reaches the result handler.

#include "IWalletSendEverRepository.h"
#include "WalletSendResult.h"

#include <Bloc.h>
#include <UnionText.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quelt::walletsend {

// The NFT collections of the account, in the order the provider lists them.
using NftCollections = std::vector<NftCollection>;

namespace event {

struct StartSelectToken {
    static constexpr const char *unionName = "WalletSendEvent";
    static constexpr const char *memberName = "startSelectToken";
    std::optional<TokenContractAsset> token; // none: the native coin
    QString amount;
    QString comment;
    bool operator==(const StartSelectToken &) const = default;
    QString fields() const;
};
struct EndSelectToken {
    static constexpr const char *unionName = "WalletSendEvent";
    static constexpr const char *memberName = "endSelectToken";
    std::optional<TokenContractAsset> token;
    QString amount;
    QString comment;
    bool operator==(const EndSelectToken &) const = default;
    QString fields() const;
};
struct StartSelectNftCollection {
    static constexpr const char *unionName = "WalletSendEvent";
    static constexpr const char *memberName = "startSelectNftCollection";
    NftCollections collections;
    bool operator==(const StartSelectNftCollection &) const = default;
    QString fields() const;
};
struct StartSelectNft {
    static constexpr const char *unionName = "WalletSendEvent";
    static constexpr const char *memberName = "startSelectNft";
    NftCollections collections;
    NftCollection collection;
    bool operator==(const StartSelectNft &) const = default;
    QString fields() const;
};
struct EndSelectNft {
    static constexpr const char *unionName = "WalletSendEvent";
    static constexpr const char *memberName = "endSelectNft";
    std::optional<Nft> nft; // none: the choice was abandoned
    bool operator==(const EndSelectNft &) const = default;
    QString fields() const;
};
struct SendToken {
    static constexpr const char *unionName = "WalletSendEvent";
    static constexpr const char *memberName = "sendToken";
    QString amount; // trimmed text
    std::optional<TokenContractAsset> token;
    QString comment;
    bool operator==(const SendToken &) const = default;
    QString fields() const;
};
// The password never appears in the printed form.
struct ConfirmToken {
    static constexpr const char *unionName = "WalletSendEvent";
    static constexpr const char *memberName = "confirmToken";
    BigInt amount;
    Money amountMoney;
    SharedUnsignedMessage unsignedMessage;
    Address repackedDestination;
    QString password;
    std::optional<TokenContractAsset> token;
    QString comment;
    bool operator==(const ConfirmToken &) const = default;
    QString fields() const;
};
struct CancelConfirmToken {
    static constexpr const char *unionName = "WalletSendEvent";
    static constexpr const char *memberName = "cancelConfirmToken";
    std::optional<TokenContractAsset> token;
    QString amount; // the formatted amount of the details
    QString comment;
    bool operator==(const CancelConfirmToken &) const = default;
    QString fields() const;
};
struct SendNft {
    static constexpr const char *unionName = "WalletSendEvent";
    static constexpr const char *memberName = "sendNft";
    Nft nft;
    bool operator==(const SendNft &) const = default;
    QString fields() const;
};
struct ConfirmNft {
    static constexpr const char *unionName = "WalletSendEvent";
    static constexpr const char *memberName = "confirmNft";
    Nft nft;
    Address repackedDestination;
    SharedUnsignedMessage unsignedMessage;
    BigInt amount;
    QString password;
    bool operator==(const ConfirmNft &) const = default;
    QString fields() const;
};
struct CancelConfirmNft {
    static constexpr const char *unionName = "WalletSendEvent";
    static constexpr const char *memberName = "cancelConfirmNft";
    Nft nft;
    bool operator==(const CancelConfirmNft &) const = default;
    QString fields() const;
};

} // namespace event

using WalletSendEvent =
    std::variant<event::StartSelectToken, event::EndSelectToken, event::StartSelectNftCollection,
                 event::StartSelectNft, event::EndSelectNft, event::SendToken, event::ConfirmToken,
                 event::CancelConfirmToken, event::SendNft, event::ConfirmNft, event::CancelConfirmNft>;

namespace state {

// The send form; every field may be absent.
struct Initial {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "initial";
    std::optional<TokenContractAsset> token;
    std::optional<WalletTabItem> activeTab; // none: coins
    std::optional<Nft> nft;
    std::optional<QString> amount;
    std::optional<QString> comment;
    bool operator==(const Initial &) const = default;
    QString fields() const;
};
struct SelectToken {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "selectToken";
    std::optional<TokenContractAsset> token;
    QString amount;
    QString comment;
    bool operator==(const SelectToken &) const = default;
    QString fields() const;
};
struct SelectNftCollection {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "selectNftCollection";
    NftCollections collections;
    bool operator==(const SelectNftCollection &) const = default;
    QString fields() const;
};
struct SelectNft {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "selectNft";
    NftCollections collections;
    NftCollection collection;
    bool operator==(const SelectNft &) const = default;
    QString fields() const;
};
struct PreparingToken {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "preparingToken";
    std::optional<TokenContractAsset> token;
    QString amount;
    QString comment;
    bool operator==(const PreparingToken &) const = default;
    QString fields() const;
};
struct PreparingTokenError {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "preparingTokenError";
    std::optional<TokenContractAsset> token;
    QString amount;
    QString comment;
    WalletSendFailure error;
    bool operator==(const PreparingTokenError &) const = default;
    QString fields() const;
};
struct DetailsTon {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "detailsTon";
    Address destination;
    BigInt amount;
    Money amountMoney;
    BigInt fees;
    Money feesMoney;
    Money queltFeeMoney;
    SharedUnsignedMessage unsignedMessage;
    Address repackedDestination;
    QString comment;
    bool operator==(const DetailsTon &) const = default;
    QString fields() const;
};
struct DetailsToken {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "detailsToken";
    Address destination;
    TokenContractAsset token;
    BigInt amount; // native amount attached to the token transfer
    Money amountMoney; // token amount
    BigInt fees;
    Money feesMoney;
    Money queltFeeMoney;
    Currency currency;
    SharedUnsignedMessage unsignedMessage;
    Address repackedDestination; // the sender's token wallet
    QString comment;
    bool operator==(const DetailsToken &) const = default;
    QString fields() const;
};
struct PreparingNft {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "preparingNft";
    Nft nft;
    bool operator==(const PreparingNft &) const = default;
    QString fields() const;
};
struct PreparingNftError {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "preparingNftError";
    Nft nft;
    WalletSendFailure error;
    bool operator==(const PreparingNftError &) const = default;
    QString fields() const;
};
struct DetailsNft {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "detailsNft";
    Nft nft;
    Money feesMoney;
    Address destination;
    Address repackedDestination;
    SharedUnsignedMessage unsignedMessage;
    BigInt amount;
    Money amountMoney;
    QString networkType;
    bool operator==(const DetailsNft &) const = default;
    QString fields() const;
};
struct Process {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "process";
    bool operator==(const Process &) const = default;
};
struct SuccessToken {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "successToken";
    Transaction transaction;
    Money amount;
    QString networkType;
    std::optional<TokenContractAsset> token;
    QString nativeTokenIcon;
    QString comment;
    bool operator==(const SuccessToken &) const = default;
    QString fields() const;
};
struct SuccessNft {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "successNft";
    Nft nft;
    Transaction transaction;
    QString networkType;
    bool operator==(const SuccessNft &) const = default;
    QString fields() const;
};
// The failure, or the texts "Transaction aborted" and "Error".
struct Error {
    static constexpr const char *unionName = "WalletSendState";
    static constexpr const char *memberName = "error";
    WalletSendFailure error;
    bool operator==(const Error &) const = default;
    QString fields() const;
};

} // namespace state

using WalletSendState =
    std::variant<state::Initial, state::SelectToken, state::SelectNftCollection, state::SelectNft,
                 state::PreparingToken, state::PreparingTokenError, state::DetailsTon, state::DetailsToken,
                 state::PreparingNft, state::PreparingNftError, state::DetailsNft, state::Process,
                 state::SuccessToken, state::SuccessNft, state::Error>;

class WalletSendBLoC final : public Bloc<WalletSendEvent, WalletSendState> {
public:
    // Called once for a successful send, with its result, whether or not
    // the popup is still open; the opener posts it.
    using ResultHandler = std::function<void(SharedWalletSendResult)>;

    struct Options {
        ExplorerHosts hosts;
        // The custom Venom token table's logo of a root, when it has one.
        std::function<std::optional<QString>(const Address &root)> venomTokenLogo;
    };

    explicit WalletSendBLoC(std::shared_ptr<IWalletSendEverRepository> repository, Options options = {},
                            QObject *parent = nullptr);
    ~WalletSendBLoC() override;

    void setResultHandler(ResultHandler handler);

    // The result of the success state; none in any other state.
    SharedWalletSendResult result() const;

    bool isPreparing() const { return m_preparing; }
    bool isSending() const;

    // The popup went away: no further states; a running send goes on and
    // its result still reaches the result handler.
    void closeBloc() { close(); }

protected:
    QCoro::Task<> onEvent(WalletSendEvent event) override;

private:
    struct Shared;
    QCoro::Task<> sendToken(event::SendToken event);
    QCoro::Task<> sendNft(event::SendNft event);
    // Static: a send outlives a closed popup's component.
    // Shows the process and sends what the details showed; ends in the
    // error state and gives nothing when the send failed (rethrown) or the
    // transaction was aborted.
    template <typename Confirmation>
    static QCoro::Task<std::optional<Transaction>> sendConfirmed(std::shared_ptr<Shared> shared,
                                                                 Confirmation event);
    static QCoro::Task<> confirmToken(std::shared_ptr<Shared> shared, event::ConfirmToken event);
    static QCoro::Task<> confirmNft(std::shared_ptr<Shared> shared, event::ConfirmNft event);

    std::shared_ptr<Shared> m_shared;
    bool m_preparing = false;
};

// The result a success state stands for; none for any other state.
SharedWalletSendResult resultOf(const WalletSendState &state, const Address &destination,
                                const WalletSendBLoC::Options &options);

} // namespace quelt::walletsend
