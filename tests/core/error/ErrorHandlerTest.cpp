// What each error handler logs and shows, and what the Matrix message
// controller makes of every failure it knows.

#include "Logger.h"
#include "MatrixErrorHandler.h"
#include "MatrixException.h"
#include "NoWalletException.h"
#include "RecordingMessageContext.h"
#include "S.h"
#include "ServiceErrorHandler.h"
#include "StandardErrorHandler.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace quelt;
using quelt::matrix::MatrixException;
using quelt::test::RecordingMessageContext;

namespace {

MatrixException serverError(const QString &errcode, const QString &message)
{
    return MatrixException(403, QJsonObject{{"errcode", errcode}, {"error", message}});
}

TokenRoomData tokenData(const QString &chain, std::optional<QString> link = std::nullopt)
{
    TokenRoomData data;
    data.blockchain = chain;
    data.amountStr = "10";
    data.name = "Quelt coin";
    data.symbol = "QLT";
    data.tokenLink = link;
    return data;
}

class ErrorHandlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        S::load("en");
        m_listener = Logger::addListener([this](const LogRecord &record) { logged << record.error.value_or(QString()); });
    }
    void TearDown() override { Logger::removeListener(m_listener); }

    RecordingMessageContext context;
    QStringList logged;
    S s;

private:
    int m_listener = 0;
};

TEST_F(ErrorHandlers, ProgramErrorShowsOnlyItsTypeNeverItsMessage)
{
    auto handler = createStandardErrorHandler(context);
    handler->handleError(std::make_exception_ptr(std::out_of_range("index 7 of secret-list")));

    const auto *warning = context.lastWarning();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->description, "Exception: Instance of 'std::out_of_range'");
    EXPECT_FALSE(warning->description.contains("secret-list"));
    EXPECT_FALSE(warning->popup);
    ASSERT_EQ(logged.size(), 1); // still reaches the log whole
    EXPECT_TRUE(logged.first().contains("index 7"));
}

TEST_F(ErrorHandlers, StandardHandlerShowsExceptionsAndTextsAsTheyRead)
{
    auto handler = createStandardErrorHandler(context);
    handler->handleError(std::make_exception_ptr(std::runtime_error("Disk is full")));
    handler->handleError(QStringLiteral("plain text"));
    ASSERT_EQ(context.shown.size(), 2);
    EXPECT_EQ(std::get<WarningMessage>(context.shown[0]).description, "Disk is full");
    EXPECT_EQ(std::get<WarningMessage>(context.shown[1]).description, "plain text");
    EXPECT_EQ(std::get<WarningMessage>(context.shown[1]).title, s.common_error_title());
}

TEST_F(ErrorHandlers, ServiceHandlerShowsNothingButLogsEveryKind)
{
    ServiceErrorHandler handler;
    handler.handleError(std::make_exception_ptr(std::logic_error("broken")), QStringLiteral("#0 main"));
    handler.handleError(std::make_exception_ptr(serverError("M_FORBIDDEN", "no")));
    handler.handleError(QStringLiteral("text"));
    handler.handleError(std::exception_ptr{}); // nothing at all still does not fail
    EXPECT_TRUE(context.shown.isEmpty());
    EXPECT_EQ(logged.size(), 4);
}

TEST_F(ErrorHandlers, MatrixHandlerShowsProgramErrorsAsTheGenericWarningAndTextsAsASheet)
{
    auto handler = createMatrixErrorHandler(context);
    handler->handleError(std::make_exception_ptr(std::bad_variant_access()));
    ASSERT_NE(context.lastWarning(), nullptr);
    EXPECT_EQ(context.lastWarning()->description, s.common_error_description());
    EXPECT_TRUE(context.lastWarning()->popup);

    handler->handleError(QStringLiteral("thrown text"));
    ASSERT_NE(context.lastWarning(), nullptr);
    EXPECT_EQ(context.lastWarning()->description, "thrown text");
    EXPECT_FALSE(context.lastWarning()->popup); // a bottom sheet, not a popup
    EXPECT_EQ(logged.size(), 2);
}

TEST_F(ErrorHandlers, ShowExceptionDoesNotLog)
{
    auto handler = createMatrixErrorHandler(context);
    handler->showException(std::make_exception_ptr(NoWalletException()));
    EXPECT_EQ(context.shown.size(), 1);
    EXPECT_TRUE(logged.isEmpty());
}

// One row of the Matrix controller's dispatch: a failure, the wallet network,
// and the warning text expected (empty: a sheet is expected instead).
struct WarningCase {
    const char *name;
    std::exception_ptr error;
    bool venom;
    std::function<QString(const S &)> expected;
};

TEST_F(ErrorHandlers, MatrixControllerWarnings)
{
    const std::vector<WarningCase> cases{
        {"not invited, capitals and full stop", std::make_exception_ptr(serverError("M_FORBIDDEN", "You Are NOT invited to this room.")), false,
         [](const S &s) { return s.deep_link_join_room_not_invited(); }},
        {"not invited, lower case", std::make_exception_ptr(serverError("M_FORBIDDEN", "you are not invited to this room")), false,
         [](const S &s) { return s.deep_link_join_room_not_invited(); }},
        {"other forbidden", std::make_exception_ptr(serverError("M_FORBIDDEN", "You are banned")), false,
         [](const S &s) { return s.exception_matrix_forbidden(); }},
        {"not invited text under another code", std::make_exception_ptr(serverError("M_UNKNOWN", "You are not invited to this room")), false,
         [](const S &) { return QStringLiteral("You are not invited to this room"); }},
        {"other server error", std::make_exception_ptr(serverError("M_NOT_FOUND", "Room not found")), false,
         [](const S &) { return QStringLiteral("Room not found"); }},
        {"everscale token on venom", std::make_exception_ptr(TokenRoomBlockchainException("everscale")), true,
         [](const S &s) { return s.create_group_blockchain_token_error("venom"); }},
        {"everscale token on everscale", std::make_exception_ptr(TokenRoomBlockchainException("everscale")), false,
         [](const S &s) { return s.create_group_blockchain_token_error("everscale"); }},
        {"ethereum token on venom", std::make_exception_ptr(TokenRoomBlockchainException("ethereum")), true,
         [](const S &s) { return s.create_group_blockchain_token_error("ethereum"); }},
        {"nft room on venom", std::make_exception_ptr(NftRoomBlockchainException()), true,
         [](const S &s) { return s.create_group_blockchain_nft_error("venom"); }},
        {"nft room elsewhere", std::make_exception_ptr(NftRoomBlockchainException()), false,
         [](const S &s) { return s.create_group_blockchain_nft_error("everscale"); }},
        {"unknown exception", std::make_exception_ptr(std::runtime_error("boom")), false,
         [](const S &s) { return s.common_error_description(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMessageContext ctx;
        ctx.venom = c.venom;
        MatrixExceptionMessageController(ctx).showMatrixException(c.error);
        ASSERT_EQ(ctx.shown.size(), 1);
        const auto *warning = ctx.lastWarning();
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->description, c.expected(s));
        EXPECT_EQ(warning->title, s.common_error_title());
        EXPECT_TRUE(warning->popup);
    }
}

TEST_F(ErrorHandlers, MatrixControllerSheets)
{
    MatrixExceptionMessageController controller(context);

    context.venom = true;
    controller.showMatrixException(std::make_exception_ptr(JoinTokenRoomException("need tokens", tokenData("everscale"))));
    const auto *token = context.lastSheet();
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->title, s.exception_matrix_room_access_denied_header());
    const auto &tokenMessage = std::get<TokenRoomMessage>(token->content);
    EXPECT_EQ(tokenMessage.chain, "venom");
    EXPECT_EQ(tokenMessage.serverMessage, "need tokens");

    // Room data that did not parse still gives the sheet, with the server's text.
    controller.showMatrixException(std::make_exception_ptr(JoinTokenRoomException("raw text", std::nullopt)));
    ASSERT_NE(context.lastSheet(), nullptr);
    EXPECT_FALSE(std::get<TokenRoomMessage>(context.lastSheet()->content).tokenData.has_value());

    controller.showMatrixException(std::make_exception_ptr(FederationJoinNftRoomException("0:abc")));
    ASSERT_NE(context.lastSheet(), nullptr);
    EXPECT_EQ(std::get<FederationNftMessage>(context.lastSheet()->content).serverMessage, "0:abc");
    EXPECT_EQ(context.lastSheet()->title, s.exception_matrix_room_access_denied_header());

    controller.showMatrixException(std::make_exception_ptr(NoWalletException()));
    ASSERT_NE(context.lastSheet(), nullptr);
    EXPECT_TRUE(std::holds_alternative<NoWalletMessage>(context.lastSheet()->content));
    EXPECT_FALSE(context.lastSheet()->title.has_value());
    EXPECT_TRUE(context.lastSheet()->popup);
}

struct LinkCase {
    const char *name;
    bool walletReady;
    const char *link;
    bool systemOpens;
    bool systemThrows;
    QStringList expected;
};

TEST(TokenLink, OpensInTheRightPlaceAndNeverLeavesTheUserWithoutAResult)
{
    const std::vector<LinkCase> cases{
        {"https with the wallet", true, "https://dex.example/t", true, false,
         {"close", "push browser_screen https://dex.example/t"}},
        {"mail link opened by the system", true, "mailto:sales@dex.example", true, false,
         {"close", "open mailto:sales@dex.example"}},
        {"mail link the system refuses", true, "mailto:sales@dex.example", false, false,
         {"close", "open mailto:sales@dex.example", "push browser_screen mailto:sales@dex.example"}},
        {"mail link that throws", true, "mailto:sales@dex.example", true, true,
         {"close", "open mailto:sales@dex.example", "push browser_screen mailto:sales@dex.example"}},
        // A server's refusal must not make the system run a handler of its choice.
        {"custom scheme", true, "tonkeeper://buy", true, false, {"close"}},
        {"custom scheme without the wallet", false, "tonkeeper://buy", true, false, {"close"}},
        {"script link", true, "javascript:alert(1)", true, false, {"close"}},
        {"file link without the wallet", false, "file:///etc/passwd", true, false, {"close"}},
        {"without the wallet", false, "https://dex.example/t", true, false,
         {"close", "open https://dex.example/t"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMessageContext ctx;
        ctx.ready = c.walletReady;
        ctx.opener = [&c](const QUrl &) {
            if (c.systemThrows)
                throw std::runtime_error("no handler");
            return c.systemOpens;
        };
        MatrixExceptionMessageController::openTokenLink(ctx, c.link);
        EXPECT_EQ(ctx.actions, c.expected);
    }
}

TEST(NoWalletSheet, ConnectClosesThenOpensTheWallet)
{
    RecordingMessageContext ctx;
    MatrixExceptionMessageController::connectWallet(ctx);
    EXPECT_EQ(ctx.actions, (QStringList{"close", "push wallet_screen "}));
}

} // namespace
