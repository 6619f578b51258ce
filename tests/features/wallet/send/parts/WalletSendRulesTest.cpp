// Which picture addresses from chain metadata the send views may fetch.

#include "WalletSendRules.h"

#include <gtest/gtest.h>

namespace quelt::test {
namespace {

TEST(WalletSendRules, OnlyPlainHttpsPicturesAreFetched)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://pictures.example.org/punk.png", true},
        {"https://pictures.example.org:8443/a/b?c=d", true},
        {"HTTPS://pictures.example.org/punk.png", true},
        {"http://pictures.example.org/punk.png", false},
        {"https://user:secret@pictures.example.org/punk.png", false},
        {"https:///punk.png", false},
        {"file:///etc/passwd", false},
        {"qrc:/qt/qml/Quelt/Ui/assets/images/quelt/success.svg", false},
        {"image://quelt-media/mxc%3A%2F%2Fserver%2Fid", false},
        {"data:image/png;base64,iVBORw0KGgo=", false},
        {"ipfs://bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto &[address, fetchable] : cases)
        EXPECT_EQ(WalletSendRules::isFetchablePicture(QString::fromLatin1(address)), fetchable) << address;
}

} // namespace
} // namespace quelt::test
