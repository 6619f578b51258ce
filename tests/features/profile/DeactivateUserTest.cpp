// The deactivation's guards without a server: an empty password starts
// nothing, and a run that cannot start is told and wipes nothing.

#include "DeactivateUserModel.h"
#include "IMediaStorage.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::profile;

namespace {

class CountingMediaStorage final : public IMediaStorage {
public:
    QCoro::Task<std::optional<QString>> getMatrixEventAttachment(matrix::MatrixEvent, bool) override { co_return std::nullopt; }
    std::optional<QString> getMatrixEventAttachmentFromMemory(const matrix::MatrixEvent &, bool) const override
    {
        return std::nullopt;
    }
    bool fileExists(const matrix::MatrixEvent &, bool) const override { return false; }
    std::optional<QSizeF> getDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &) const override { return std::nullopt; }
    void setDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &, QSizeF) override {}
    QCoro::Task<> cleanEvent(matrix::MatrixEvent) override { co_return; }
    void cleanAll() override { ++cleaned; }
    void removeAccount(const QString &) override { ++cleaned; }
    int cleaned = 0;
};

} // namespace

TEST(DeactivateUserTest, AnEmptyPasswordStartsNothingAndARunWithoutAnAccountWipesNothing)
{
    auto media = std::make_shared<CountingMediaStorage>();
    DeactivateUserModel::Services services;
    services.media = media;
    DeactivateUserModel model(services);
    QSignalSpy failed(&model, &DeactivateUserModel::failed);
    QSignalSpy done(&model, &DeactivateUserModel::deactivated);
    QSignalSpy running(&model, &DeactivateUserModel::runningChanged);

    model.deactivate(QString());
    EXPECT_EQ(running.size(), 0);
    EXPECT_EQ(failed.size(), 0);

    model.deactivate(QStringLiteral("pw"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_FALSE(failed.first().first().toString().isEmpty());
    EXPECT_EQ(done.size(), 0);
    EXPECT_FALSE(model.running());
    EXPECT_EQ(media->cleaned, 0);
}
