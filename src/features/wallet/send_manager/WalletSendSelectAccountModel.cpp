/*
 * Gives QML the kind choice in terms of names. Calls from the page are turned into events for the
 * BLoC, which decides whether they count, and signals go out only for events it accepted.
 */
#include "WalletSendSelectAccountModel.h"

namespace quelt::sendmanager {

using namespace selectaccount;

WalletSendSelectAccountModel::WalletSendSelectAccountModel(std::vector<SelectWalletAccountType> offered,
                                                           QString networkType, QObject *parent)
    : QObject(parent), m_bloc(std::move(offered)), m_networkType(std::move(networkType))
{
}

QStringList WalletSendSelectAccountModel::offered() const
{
    QStringList names;
    for (SelectWalletAccountType kind : m_bloc.offered())
        names << wireName(kind);
    return names;
}

QString WalletSendSelectAccountModel::marked() const
{
    // Both states carry an accountType, so after a submit the mark stays on the submitted kind.
    return std::visit([](const auto &state) { return wireName(state.accountType); }, m_bloc.state());
}

std::optional<SelectWalletAccountType> WalletSendSelectAccountModel::chosen() const
{
    if (const auto *process = std::get_if<Process>(&m_bloc.state()))
        return process->accountType;
    return std::nullopt;
}

void WalletSendSelectAccountModel::select(const QString &kind)
{
    const auto type = accountTypeFromName(kind);
    if (type && m_bloc.add(Select{*type}))
        emit changed();
}

void WalletSendSelectAccountModel::submit()
{
    const auto *selection = std::get_if<Selection>(&m_bloc.state());
    if (!selection)
        return;
    // Copied out because add() replaces the state that `selection` points into.
    const SelectWalletAccountType kind = selection->accountType;
    if (!m_bloc.add(Submit{kind}))
        return;
    // The state is already Process here, so a slot on either signal finds chosen() filled.
    emit changed();
    emit submitted(wireName(kind));
}

} // namespace quelt::sendmanager
