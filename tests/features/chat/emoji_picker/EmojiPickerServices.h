#pragma once

// What the views holding the emoji and GIF pickers resolve, and the engine
// they are drawn in.

#include <AnimationClock.h>
#include <AppThemeProvider.h>
#include <DiContainer.h>
#include <EmojisPickerModel.h>
#include <EmojisProvider.h>
#include <FakeClock.h>
#include <GifProvider.h>
#include <ResolverScope.h>
#include <ThemeController.h>
#include <ViewModelFactories.h>

#include <QQmlEngine>
#include <QSettings>

#include <memory>

namespace quelt::test {

// The preferences, the emoji provider and both pickers' view models.
inline void provideEmojiPickers(DiContainer &container, const std::shared_ptr<QSettings> &preferences,
                                const std::shared_ptr<EmojisProvider> &emojis)
{
    container.registerSingleton<QSettings>(preferences);
    container.registerSingleton<EmojisProvider>(emojis);
    auto factories = std::make_shared<ViewModelFactories>();
    chat::EmojisPickerModel::registerFactory(*factories);
    chat::GifProvider::registerFactory(*factories);
    container.registerSingleton<ViewModelFactories>(factories);
}

// The engine draws with `theme`, animates on `clock` and resolves from
// `container`.
inline void prepareEngine(QQmlEngine &engine, AppThemeProvider &theme, FakeClock &clock, DiContainer &container)
{
    ThemeController::useProvider(engine, &theme);
    AnimationClock::use(engine, &clock);
    ResolverScope::provide(engine.rootContext(), container);
}

} // namespace quelt::test
