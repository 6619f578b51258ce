/*
 * Gives the failures of a transfer their texts and sorts a caught exception into a value that the
 * states can carry and compare. `WalletSendFailure::of` rethrows the exception, recognises its
 * type and fills the matching fields; `formText` and `errorText` later choose their words from
 * those fields alone. The exception classes build their `what()` text in the constructor, while
 * translated words come from `S`. A new exception type with words of its own needs a handler in
 * `of` and, unless it uses `m_words`, a branch in both text methods.
 */
#include "WalletSendTypes.h"

#include "S.h"

#include <WalletCoreError.h>

#include <QStringList>

namespace quelt::walletsend {

QString toString(WalletTabItem tab)
{
    return tab == WalletTabItem::nft ? QStringLiteral("nft") : QStringLiteral("coins");
}

QString toString(WalletSendExceptionType type)
{
    // Starts as the first type's name, so that case only breaks, and a value outside the enum
    // would get this name too.
    const char *name = "invalidDestinationAddress";
    switch (type) {
    case WalletSendExceptionType::invalidDestinationAddress:
        break;
    case WalletSendExceptionType::invalidAmountFormat:
        name = "invalidAmountFormat";
        break;
    case WalletSendExceptionType::insufficientFunds:
        name = "insufficientFunds";
        break;
    case WalletSendExceptionType::simulateTransactionError:
        name = "simulateTransactionError";
        break;
    }
    return QStringLiteral("WalletSendExceptionType.") + QLatin1String(name);
}

// Only the type reaches `what()`; the payload must be read through `payload()` or
// `simulationErrors()`.
WalletSendException::WalletSendException(WalletSendExceptionType type, WalletSendPayload payload)
    : std::runtime_error(toString(type).toStdString()), m_type(type), m_payload(std::move(payload))
{
}

std::vector<TxTreeSimulationErrorItem> WalletSendException::simulationErrors() const
{
    // Goes by the payload held, not by the type: with any other alternative `get_if` gives null
    // and the list is empty.
    if (const auto *items = std::get_if<std::vector<TxTreeSimulationErrorItem>>(&m_payload))
        return *items;
    return {};
}

namespace {

QString checkName(WalletSendCheckFailed::Check check)
{
    switch (check) {
    case WalletSendCheckFailed::Check::feeEstimate:
        return QStringLiteral("Blockchain fee estimate failed");
    case WalletSendCheckFailed::Check::simulation:
        return QStringLiteral("Transaction simulation failed");
    case WalletSendCheckFailed::Check::attachedAmount:
        return QStringLiteral("Attached amount estimate failed");
    }
    return {};
}

QString simulationCodes(const std::vector<TxTreeSimulationErrorItem> &items)
{
    QStringList codes;
    // An item without a code is shown by the text of its error type, so codes 40 and 60 followed
    // by an item without one give "40, 60, " and that text.
    for (const TxTreeSimulationErrorItem &item : items)
        codes << (item.error.code ? QString::number(*item.error.code)
                                  : executor::txTreeSimulationErrorTypeText(item.error.type));
    return codes.join(QStringLiteral(", "));
}

} // namespace

// The base is initialised before the members, so `reason` is still whole when `what()` is built
// and is moved from only afterwards.
WalletSendCheckFailed::WalletSendCheckFailed(Check check, QString reason)
    : std::runtime_error((checkName(check) + QStringLiteral(": ") + reason).toStdString()), m_check(check),
      m_reason(std::move(reason))
{
}

QString WalletSendCheckFailed::text() const
{
    return checkName(m_check) + QStringLiteral(": ") + m_reason;
}

WalletSendFeeNeedsSecondMessage::WalletSendFeeNeedsSecondMessage(QString walletName)
    : std::runtime_error(("A " + walletName + " wallet carries one message per call; the service fee would need a "
                          "second one")
                             .toStdString()),
      m_walletName(std::move(walletName))
{
}

// For an unreachable network the reason is kept in the field but appears in neither `what()` nor
// `text()`.
WalletSendNetworkFailed::WalletSendNetworkFailed(Kind kind, QString network, QString reason)
    : std::runtime_error(kind == Kind::unreachable ? std::string("the network cannot be reached")
                                                   : "the network refused the message: " + reason.toStdString()),
      m_kind(kind), m_network(std::move(network)), m_reason(std::move(reason))
{
}

QString WalletSendNetworkFailed::text() const
{
    const S s;
    return m_kind == Kind::unreachable ? s.wallet_send_error_network_unreachable(m_network)
                                       : s.wallet_send_error_refused(m_network, m_reason);
}

// `error` must not be null, since rethrowing a null pointer is undefined. The specific handlers
// must stand before the one for `std::exception`, which would otherwise catch them all and lose
// their details.
WalletSendFailure WalletSendFailure::of(std::exception_ptr error)
{
    WalletSendFailure failure;
    failure.m_exception = error;
    try {
        std::rethrow_exception(error);
    } catch (const WalletSendException &e) {
        // A copy is kept, so the details can be read after the handler ends without rethrowing.
        failure.m_sendException = std::make_shared<const WalletSendException>(e);
        failure.m_message = QString::fromUtf8(e.what());
    } catch (const WalletSendCheckFailed &e) {
        failure.m_checkFailed = std::make_shared<const WalletSendCheckFailed>(e);
        failure.m_message = e.text();
    } catch (const WalletSendFeeNeedsSecondMessage &e) {
        failure.m_oneMessageWallet = e.walletName();
        failure.m_message = QString::fromUtf8(e.what());
    } catch (const WalletSendNetworkFailed &e) {
        // `m_words` is what the user reads; `m_message` keeps the exception's own English text.
        failure.m_words = e.text();
        failure.m_message = QString::fromUtf8(e.what());
    } catch (const WalletSendInvalidPasswordException &e) {
        failure.m_words = S().wallet_send_error_invalid_password();
        failure.m_message = QString::fromUtf8(e.what());
    } catch (const walletcore::NotSupported &e) {
        failure.m_notSupported = true;
        failure.m_message = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        failure.m_message = QString::fromUtf8(e.what());
    } catch (...) {
        failure.m_message = QStringLiteral("Unknown error");
    }
    return failure;
}

WalletSendFailure WalletSendFailure::ofText(QString text)
{
    // No exception or detail is set, so `errorText` returns this text while `formText` gives the
    // unknown-error words.
    WalletSendFailure failure;
    failure.m_message = std::move(text);
    return failure;
}

QString WalletSendFailure::formText() const
{
    // `of` sets at most one of the details tested here, so the order of the tests does not change
    // the result.
    if (m_checkFailed)
        return m_checkFailed->text();
    if (m_oneMessageWallet)
        return S().wallet_send_fee_needs_second_message(*m_oneMessageWallet);
    if (m_words)
        return *m_words;
    if (m_notSupported)
        return m_message;
    if (!m_sendException)
        return S().wallet_send_unknown_error();
    switch (m_sendException->type()) {
    case WalletSendExceptionType::invalidDestinationAddress:
        return S().wallet_send_invalid_address();
    case WalletSendExceptionType::invalidAmountFormat:
        return S().wallet_send_invalid_amount_format();
    case WalletSendExceptionType::insufficientFunds:
        return S().wallet_send_insufficient_funds();
    case WalletSendExceptionType::simulateTransactionError:
        return S().wallet_send_simulation_error(simulationCodes(m_sendException->simulationErrors()));
    }
    return S().wallet_send_unknown_error();
}

QString WalletSendFailure::errorText() const
{
    // Differs from `formText` only for a failure without details: a plain
    // `std::runtime_error("x")` reads "x" here and as an unknown error in the form.
    if (m_words)
        return *m_words;
    if (m_sendException || m_checkFailed || m_oneMessageWallet || m_notSupported)
        return formText();
    return m_message;
}

bool WalletSendFailure::operator==(const WalletSendFailure &other) const
{
    // The exception pointers are left out, so the same failure caught twice compares equal. The
    // one-message wallet's name needs no test of its own, being part of the message.
    if (m_message != other.m_message || m_words != other.m_words)
        return false;
    if (bool(m_sendException) != bool(other.m_sendException))
        return false;
    if (m_sendException && !(*m_sendException == *other.m_sendException))
        return false;
    if (bool(m_checkFailed) != bool(other.m_checkFailed))
        return false;
    // The check's reason is already compared as part of the message; two failures without a check
    // are equal at this point.
    return !m_checkFailed || m_checkFailed->check() == other.m_checkFailed->check();
}

} // namespace quelt::walletsend
