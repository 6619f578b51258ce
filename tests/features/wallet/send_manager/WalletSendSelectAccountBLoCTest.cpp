// The choice of the sending kind: the first offered kind is marked, kinds
// not offered can be neither marked nor sent from, and a submitted choice
// is final.

#include "WalletSendSelectAccountBLoC.h"

#include <gtest/gtest.h>

using namespace quelt::sendmanager;
using namespace quelt::sendmanager::selectaccount;
using K = SelectWalletAccountType;

namespace {

TEST(WalletSendSelectAccountBLoC, MarksTheFirstOfferedKindAndRefusesOthers)
{
    WalletSendSelectAccountBLoC withoutEver({K::ethereum, K::tron});
    EXPECT_EQ(withoutEver.state(), WalletSendSelectAccountState(Selection{K::ethereum}));
    EXPECT_FALSE(withoutEver.add(Select{K::ever}));
    EXPECT_FALSE(withoutEver.add(Submit{K::ever}));
    EXPECT_EQ(withoutEver.state(), WalletSendSelectAccountState(Selection{K::ethereum}));

    WalletSendSelectAccountBLoC all({K::ever, K::ethereum, K::tron});
    EXPECT_EQ(all.state(), WalletSendSelectAccountState(Selection{K::ever}));
    EXPECT_TRUE(all.add(Select{K::tron}));
    EXPECT_EQ(all.state(), WalletSendSelectAccountState(Selection{K::tron}));
}

TEST(WalletSendSelectAccountBLoC, ASubmittedKindIsFinal)
{
    WalletSendSelectAccountBLoC bloc({K::ever, K::tron});
    EXPECT_TRUE(bloc.add(Submit{K::tron}));
    EXPECT_EQ(bloc.state(), WalletSendSelectAccountState(Process{K::tron}));
    EXPECT_FALSE(bloc.add(Select{K::ever}));
    EXPECT_FALSE(bloc.add(Submit{K::ever}));
    EXPECT_EQ(bloc.state(), WalletSendSelectAccountState(Process{K::tron}));
}

} // namespace
