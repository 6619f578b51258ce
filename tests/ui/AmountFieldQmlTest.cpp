#include "UiQmlFixture.h"

#include <CurrencyRegistry.h>

#include <QQuickItem>

namespace quelt::test {
namespace {

class AmountFieldQmlTest : public UiQmlFixture {
protected:
    void SetUp() override
    {
        UiQmlFixture::SetUp();
        CurrencyRegistry::instance().registerCurrency(
            Currency::withDecimals(QStringLiteral("EVR"), 9, QStringLiteral("Ever")));
        ASSERT_TRUE(helper->load(QStringLiteral(R"(
import QtQuick
import Quelt.Ui
Form {
    objectName: "form"
    width: 400
    Column {
        width: 400
        AmountField {
            objectName: "amount"
            width: 400
            title: "Amount"
            ticker: "EVR"
            maxValue: "1500000000"
        }
        AmountField { objectName: "starred"; width: 400; title: "Amount*"; ticker: "EVR" }
        AmountField { objectName: "disabled"; width: 400; title: "Amount"; ticker: "EVR"; isDisabled: true; text: "5" }
    }
}
)")));
        amount = helper->find(QStringLiteral("amount"));
        input = amount->findChild<QQuickItem *>(QStringLiteral("amountInput"));
        ASSERT_TRUE(amount && input);
    }
    void TearDown() override { CurrencyRegistry::instance().unregisterCurrency(QStringLiteral("EVR")); }

    bool formValidates()
    {
        QVariant valid;
        QMetaObject::invokeMethod(helper->findObject(QStringLiteral("form")), "validate", Q_RETURN_ARG(QVariant, valid));
        return valid.toBool();
    }
    QString shownError() { return amount->property("shownError").toString(); }
    void retype(const QString &text)
    {
        input->forceActiveFocus();
        settle();
        helper->pressKey(Qt::Key_A, Qt::ControlModifier);
        helper->typeText(text);
    }

    QQuickItem *amount = nullptr;
    QQuickItem *input = nullptr;
};

TEST_F(AmountFieldQmlTest, TypingKeepsOnlyAnAmountAndValidatesAsTheUserGoes)
{
    ASSERT_TRUE(helper->click(input));
    helper->typeText(QStringLiteral("1,2.5"));
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("1,25")) << "the second separator is dropped";
    EXPECT_TRUE(shownError().isEmpty());

    retype(QStringLiteral("1.500000001"));
    EXPECT_EQ(shownError(), QStringLiteral("Insufficient funds"));
    EXPECT_FALSE(formValidates());
    QObject *box = amount->findChild<QObject *>(QStringLiteral("amountBox"));
    input->setFocus(false);
    helper->find(QStringLiteral("starred"))->findChild<QQuickItem *>(QStringLiteral("amountInput"))->forceActiveFocus();
    EXPECT_EQ(box->property("border").value<QObject *>()->property("color").value<QColor>(), slot(155));
    QQuickItem *error = amount->findChild<QQuickItem *>(QStringLiteral("amountError"));
    EXPECT_TRUE(error->isVisible());

    retype(QStringLiteral("1.5"));
    EXPECT_TRUE(shownError().isEmpty());
    EXPECT_FALSE(error->isVisible());

    retype(QStringLiteral("."));
    EXPECT_FALSE(formValidates()) << "a lone separator is not an amount";

    retype(QStringLiteral("0.0000000000000000001"));
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("0.000000000000000000")) << "19th decimal dropped";
}

TEST_F(AmountFieldQmlTest, EmptyAmountIsRequiredAndTitleGetsOneAsterisk)
{
    EXPECT_FALSE(formValidates());
    EXPECT_EQ(shownError(), QStringLiteral("Required field"));
    EXPECT_EQ(amount->findChild<QQuickItem *>(QStringLiteral("amountTitle"))->property("text").toString(),
              QStringLiteral("Amount*"));
    EXPECT_EQ(helper->find(QStringLiteral("starred"))
                  ->findChild<QQuickItem *>(QStringLiteral("amountTitle"))
                  ->property("text")
                  .toString(),
              QStringLiteral("Amount*"));
    EXPECT_EQ(amount->findChild<QQuickItem *>(QStringLiteral("amountTicker"))->property("text").toString(),
              QStringLiteral("EVR"));
}

TEST_F(AmountFieldQmlTest, FocusSelectsTheWholeAmount)
{
    input->setProperty("text", QStringLiteral("12.5"));
    helper->pressKey(Qt::Key_Tab);
    ASSERT_TRUE(input->hasActiveFocus());
    settle();
    EXPECT_EQ(input->property("selectedText").toString(), QStringLiteral("12.5"));

    // Also when the focus comes from a click into the text.
    helper->pressKey(Qt::Key_Tab);
    ASSERT_FALSE(input->hasActiveFocus());
    ASSERT_TRUE(helper->click(input));
    settle();
    EXPECT_EQ(input->property("selectedText").toString(), QStringLiteral("12.5"));
}

TEST_F(AmountFieldQmlTest, CallerErrorShowsUntilTheUserEdits)
{
    amount->setProperty("errorText", QStringLiteral("Sending failed"));
    EXPECT_EQ(shownError(), QStringLiteral("Sending failed"));
    ASSERT_TRUE(helper->click(input));
    helper->typeText(QStringLiteral("1"));
    EXPECT_TRUE(shownError().isEmpty());
}

TEST_F(AmountFieldQmlTest, DisabledFieldTakesNoFocusNorInput)
{
    QQuickItem *disabled = helper->find(QStringLiteral("disabled"));
    QQuickItem *disabledInput = disabled->findChild<QQuickItem *>(QStringLiteral("amountInput"));
    ASSERT_TRUE(helper->click(disabled->findChild<QQuickItem *>(QStringLiteral("amountBox"))));
    EXPECT_FALSE(disabledInput->hasActiveFocus());
    helper->typeText(QStringLiteral("7"));
    EXPECT_EQ(disabledInput->property("text").toString(), QStringLiteral("5"));
    QObject *box = disabled->findChild<QObject *>(QStringLiteral("amountBox"));
    EXPECT_EQ(box->property("border").value<QObject *>()->property("color").value<QColor>(), slot(154));
    EXPECT_EQ(colorOf(disabled->findChild<QQuickItem *>(QStringLiteral("amountTitle")), "color"), slot(133));

    // A tap anywhere on an enabled frame focuses its input.
    ASSERT_TRUE(helper->click(amount->findChild<QQuickItem *>(QStringLiteral("amountTitle"))));
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(amount->findChild<QObject *>(QStringLiteral("amountBox"))
                  ->property("border").value<QObject *>()->property("color").value<QColor>(),
              slot(153));
}

} // namespace
} // namespace quelt::test
