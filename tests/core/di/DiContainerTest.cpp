#include <DiContainer.h>

#include <QtConcurrent>

#include <gtest/gtest.h>

#include <atomic>

namespace quelt {
namespace {

class IAppSettingsRepository {
public:
    virtual ~IAppSettingsRepository() = default;
    virtual int width() const = 0;
};
class AppSettingsRepository : public IAppSettingsRepository {
public:
    explicit AppSettingsRepository(int w = 320) : m_w(w) {}
    int width() const override { return m_w; }

private:
    int m_w;
};
class ISynapseEverRepository {
public:
    virtual ~ISynapseEverRepository() = default;
};
struct Service {
    explicit Service(std::shared_ptr<IAppSettingsRepository> s) : settings(std::move(s)) {}
    std::shared_ptr<IAppSettingsRepository> settings;
};

TEST(DiContainerTest, FindsByExactTypeOnly)
{
    DiContainer container;
    auto repo = std::make_shared<AppSettingsRepository>();
    container.registerSingleton<IAppSettingsRepository>(repo);

    EXPECT_EQ(container.resolve<IAppSettingsRepository>().get(), repo.get());
    EXPECT_EQ(container.resolveOrNull<AppSettingsRepository>(), nullptr);
    EXPECT_THROW(container.resolve<AppSettingsRepository>(), NotRegisteredError);
    // Not yet started parts of the program read as "not available".
    EXPECT_EQ(container.resolveOrNull<ISynapseEverRepository>(), nullptr);
    EXPECT_THROW(container.resolve<ISynapseEverRepository>(), NotRegisteredError);
    EXPECT_TRUE(container.isRegistered<IAppSettingsRepository>());
    EXPECT_FALSE(container.isRegistered<AppSettingsRepository>());
}

TEST(DiContainerTest, RepeatedRegistrationThrowsAndKeepsTheFirst)
{
    DiContainer container;
    auto first = std::make_shared<AppSettingsRepository>(1);
    container.registerSingleton<IAppSettingsRepository>(first);
    EXPECT_THROW(container.registerSingleton<IAppSettingsRepository>(std::make_shared<AppSettingsRepository>(2)),
                 AlreadyRegisteredError);
    EXPECT_THROW(container.registerLazySingleton<IAppSettingsRepository>(
                     [](Resolver &) { return std::make_shared<AppSettingsRepository>(3); }),
                 AlreadyRegisteredError);
    EXPECT_EQ(container.resolve<IAppSettingsRepository>()->width(), 1);
    EXPECT_EQ(container.size(), 1u);
}

TEST(DiContainerTest, LazyObjectsAreMadeOnFirstResolveOnlyAndFactoriesEveryTime)
{
    DiContainer container;
    int lazyRuns = 0;
    int factoryRuns = 0;
    container.registerLazySingleton<IAppSettingsRepository>([&](Resolver &) {
        ++lazyRuns;
        return std::make_shared<AppSettingsRepository>();
    });
    container.registerFactory<Service>([&](Resolver &r) {
        ++factoryRuns;
        return std::make_shared<Service>(r.resolve<IAppSettingsRepository>());
    });
    EXPECT_EQ(lazyRuns, 0);

    auto a = container.resolve<Service>();
    auto b = container.resolve<Service>();
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->settings.get(), b->settings.get());
    EXPECT_EQ(lazyRuns, 1);
    EXPECT_EQ(factoryRuns, 2);
}

TEST(DiContainerTest, OnlyTheMissingTypeItselfBecomesNull)
{
    DiContainer container;
    // A factory whose dependency is missing fails with that dependency's
    // error; resolveOrNull of the factory's type must not hide it.
    container.registerLazySingleton<Service>(
        [](Resolver &r) { return std::make_shared<Service>(r.resolve<IAppSettingsRepository>()); });
    EXPECT_THROW(container.resolveOrNull<Service>(), NotRegisteredError);

    container.registerFactory<ISynapseEverRepository>(
        [](Resolver &) -> std::shared_ptr<ISynapseEverRepository> { throw std::runtime_error("offline"); });
    EXPECT_THROW(container.resolveOrNull<ISynapseEverRepository>(), std::runtime_error);
}

TEST(DiContainerTest, ClearRemovesEverythingInReverseOrder)
{
    std::vector<int> released; // outlives the container
    DiContainer container;
    struct Tracked {
        std::vector<int> *log;
        int id;
        ~Tracked() { log->push_back(id); }
    };
    struct First : Tracked {};
    struct Second : Tracked {};
    container.registerSingleton<First>(std::make_shared<First>(First{{&released, 1}}));
    container.registerSingleton<Second>(std::make_shared<Second>(Second{{&released, 2}}));
    released.clear(); // the temporaries above
    container.clear();
    EXPECT_EQ(released, (std::vector<int>{2, 1}));
    EXPECT_EQ(container.resolveOrNull<First>(), nullptr);
    EXPECT_EQ(container.size(), 0u);
    container.registerSingleton<First>(std::make_shared<First>(First{{&released, 3}}));
    EXPECT_NE(container.resolveOrNull<First>(), nullptr);
}

TEST(DiContainerTest, ConcurrentFirstResolvesBuildTheLazyObjectOnce)
{
    DiContainer container;
    std::atomic<int> runs{0};
    container.registerLazySingleton<IAppSettingsRepository>([&](Resolver &) {
        ++runs;
        return std::make_shared<AppSettingsRepository>();
    });
    QList<int> indexes(64);
    std::iota(indexes.begin(), indexes.end(), 0);
    const QList<const void *> seen = QtConcurrent::blockingMapped(
        indexes, [&](int) -> const void * { return container.resolve<IAppSettingsRepository>().get(); });
    EXPECT_EQ(runs.load(), 1);
    for (const void *p : seen)
        EXPECT_EQ(p, seen.first());
}


// Several objects of one type live side by side under their names; the
// name is part of the key in every kind of registration.
TEST(DiContainerTest, TypeAndNameKeysAreSeparateFromTypeKeys)
{
    DiContainer container;
    auto connections = std::make_shared<AppSettingsRepository>(1);
    auto tabs = std::make_shared<AppSettingsRepository>(2);
    container.registerSingleton<IAppSettingsRepository>(connections, "connections");
    container.registerSingleton<IAppSettingsRepository>(tabs, "browser_tabs");

    EXPECT_EQ(container.resolveNamed<IAppSettingsRepository>("connections").get(), connections.get());
    EXPECT_EQ(container.resolveNamed<IAppSettingsRepository>("browser_tabs").get(), tabs.get());
    // The type alone is a different key, in both directions.
    EXPECT_FALSE(container.isRegistered<IAppSettingsRepository>());
    EXPECT_EQ(container.resolveOrNull<IAppSettingsRepository>(), nullptr);
    container.registerSingleton<IAppSettingsRepository>(std::make_shared<AppSettingsRepository>(3));
    EXPECT_EQ(container.resolve<IAppSettingsRepository>()->width(), 3);
    EXPECT_FALSE(container.isRegisteredNamed<IAppSettingsRepository>("history"));
    try {
        container.resolveNamed<IAppSettingsRepository>("history");
        ADD_FAILURE() << "a missing name resolved";
    } catch (const NotRegisteredError &error) {
        EXPECT_EQ(error.name(), "history");
        EXPECT_NE(std::string(error.what()).find("\"history\""), std::string::npos) << error.what();
    }

    // A second registration under the same type and name keeps the first.
    EXPECT_THROW(container.registerSingleton<IAppSettingsRepository>(tabs, "connections"), AlreadyRegisteredError);
    EXPECT_EQ(container.resolveNamed<IAppSettingsRepository>("connections").get(), connections.get());

    int made = 0;
    container.registerLazySingleton<IAppSettingsRepository>(
        [&made](Resolver &) { return std::make_shared<AppSettingsRepository>(++made); }, "lazy");
    container.registerFactory<IAppSettingsRepository>(
        [](Resolver &) { return std::make_shared<AppSettingsRepository>(9); }, "factory");
    EXPECT_EQ(made, 0);
    EXPECT_EQ(container.resolveNamed<IAppSettingsRepository>("lazy").get(),
              container.resolveNamed<IAppSettingsRepository>("lazy").get());
    EXPECT_EQ(made, 1);
    EXPECT_NE(container.resolveNamed<IAppSettingsRepository>("factory").get(),
              container.resolveNamed<IAppSettingsRepository>("factory").get());
    EXPECT_EQ(container.size(), 5u);
}

} // namespace
} // namespace quelt
