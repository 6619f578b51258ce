#include "UnsignedMessage.h"

#include <QLoggingCategory>

#include <tuple>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcUnsignedMessage, "quelt.wallet.core.message")

UnsignedMessage UnsignedMessage::create(IKestromCore &core, CoreHandle handle)
{
    UnsignedMessage message(core, OwnedCoreHandle(core, handle));
    // On failure the owned handle is released as `message` unwinds.
    std::tie(message.hash_, message.expireAt_) = message.readHeader(handle);
    return message;
}

std::pair<std::string, std::uint32_t> UnsignedMessage::readHeader(CoreHandle handle) const
{
    std::string hash = core_->unsignedMessageHash(handle);
    return {std::move(hash), core_->unsignedMessageExpireAt(handle)};
}

void UnsignedMessage::refreshTimeout()
{
    // The new object is read before it replaces the current one, so a
    // failure leaves this message as it was (and the new object released).
    OwnedCoreHandle fresh(*core_, core_->refreshUnsignedMessage(handle_.get()));
    auto header = readHeader(fresh.get());
    std::swap(handle_, fresh); // the old object is released when `fresh` goes
    std::tie(hash_, expireAt_) = std::move(header);
    qCDebug(lcUnsignedMessage) << "message" << QString::fromStdString(hash_) << "now expires at" << expireAt_;
}

SignedMessage UnsignedMessage::sign(const std::string &signature) const
{
    return core_->signUnsignedMessage(handle_.get(), signature);
}

SignedMessage UnsignedMessage::signFake() const { return core_->signUnsignedMessageFake(handle_.get()); }

QString describeForLog(const SignedMessage &message)
{
    return QStringLiteral("SignedMessage(hash: ") + QString::fromStdString(message.hash) + QStringLiteral(", expireAt: ")
           + QString::number(message.expireAt) + QLatin1Char(')');
}

} // namespace quelt::kestrom
