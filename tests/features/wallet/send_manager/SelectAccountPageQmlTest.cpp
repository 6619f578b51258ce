// The choice of network offscreen, as a user meets it: only the kinds both
// people hold are listed, the first is marked, a tap moves the mark and
// "Continue" hands over the marked kind.

#include "WalletSendSelectAccountModel.h"

#include <UiQmlFixture.h>

#include <QDir>
#include <QSignalSpy>

using namespace quelt;
using namespace quelt::sendmanager;
using K = SelectWalletAccountType;

namespace quelt::test {
namespace {

// Loads the account choice page inside a small QML host and drives it with real clicks. The
// fixture builds a model from the offered kinds, hands it to the host's root, and the tests then
// find rows by object name and read their QML properties. Marks are checked on the page itself,
// and the final choice on both the submitted signal and the model.
const char *kPage = R"(
import QtQuick
import Quelt.Features.Wallet.SendManager
Rectangle {
    id: root
    color: "white"
    property QtObject model: null
    WalletSendSelectAccountPage {
        objectName: "page"
        anchors.fill: parent
        model: root.model
    }
}
)";

// Depth-first search that returns the first visible match. A hidden item counts as absent, so a
// null result means "not shown" rather than "not created". A null start is accepted.
QQuickItem *findIn(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findIn(child, name))
            return found;
    return nullptr;
}

class SelectAccountPage : public UiQmlFixture {
protected:
    void open(std::vector<K> offered, const QString &network)
    {
        // The model has to exist before the load, because the page receives a raw pointer to it as
        // a starting property.
        model = std::make_unique<WalletSendSelectAccountModel>(std::move(offered), network);
        root = helper->load(QString::fromUtf8(kPage), {{"model", QVariant::fromValue<QObject *>(model.get())}},
                            QSize(420, 640));
        theme();
        settle();
    }
    void TearDown() override
    {
        // The helper goes while the model is still alive. Left to the destructors the order would
        // be reversed, as a derived class's members are destroyed before its base's, and loaded
        // QML could outlive the model it points to.
        helper.reset();
        UiQmlFixture::TearDown();
    }
    QQuickItem *row(const char *kind) const
    {
        return findIn(root, QStringLiteral("walletSendSelectAccount_") + QLatin1String(kind));
    }
    // False for an unmarked row and for a missing one alike, so a test that expects false should
    // also establish that the row exists.
    bool marked(const char *kind) const
    {
        QQuickItem *item = row(kind);
        return item && item->property("selected").toBool();
    }
    QString titleOf(const char *kind) const
    {
        QQuickItem *item = row(kind);
        return item ? item->property("title").toString() : QString();
    }

    std::unique_ptr<WalletSendSelectAccountModel> model;
    QQuickItem *root = nullptr;
};

TEST_F(SelectAccountPage, ListsOnlyTheOfferedKindsWithTheFirstMarked)
{
    open({K::ethereum, K::tron}, "ever");
    ASSERT_TRUE(root);
    EXPECT_EQ(row("ever"), nullptr);
    ASSERT_NE(row("ethereum"), nullptr);
    ASSERT_NE(row("tron"), nullptr);
    EXPECT_TRUE(marked("ethereum"));
    EXPECT_FALSE(marked("tron"));
    const QString out = QString::fromLocal8Bit(qgetenv("QUELT_TEST_OUTPUT_DIR"));
    // Saving an image does not create missing folders, so the directory is made first.
    QDir().mkpath(out);
    EXPECT_TRUE(helper->window()->grabWindow().save(out + "/wallet_send_select_account.png"));
}

TEST_F(SelectAccountPage, ATapMovesTheMarkAndContinueHandsItOver)
{
    open({K::ever, K::ethereum, K::tron}, "venom");
    ASSERT_TRUE(root);
    // The title follows the network, not the kind: K::ever reads "Venom" here and "Everscale" when
    // the network is "ever".
    EXPECT_EQ(titleOf("ever"), "Venom");
    EXPECT_TRUE(marked("ever"));
    // A spy records only what is emitted after it is attached, so it comes before the clicks.
    QSignalSpy submitted(model.get(), &WalletSendSelectAccountModel::submitted);
    ASSERT_TRUE(helper->click(row("tron")));
    settle();
    EXPECT_TRUE(marked("tron"));
    EXPECT_FALSE(marked("ever"));
    ASSERT_TRUE(helper->click(findIn(root, "walletSendSelectAccountContinue")));
    settle();
    // Exactly one submission: the tap on the row must not submit by itself. The signal carries the
    // kind as the string "tron", while chosen() gives the enum.
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.at(0).at(0).toString(), "tron");
    EXPECT_EQ(model->chosen(), K::tron);
}

TEST_F(SelectAccountPage, NamesTheWalletCoreRowAfterTheNetwork)
{
    open({K::ever, K::tron}, "ever");
    EXPECT_EQ(titleOf("ever"), "Everscale");
    EXPECT_EQ(row("ethereum"), nullptr);
}

} // namespace
} // namespace quelt::test
