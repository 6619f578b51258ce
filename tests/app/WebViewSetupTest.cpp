/*
 * Feeds hand-built graphics environments to chooseSceneRenderer and compares each answer with the
 * expected renderer, a row's label naming it on failure.
 */
#include "WebViewSetup.h"

#include <gtest/gtest.h>

using quelt::GraphicsEnvironment;
using quelt::SceneRenderer;

TEST(SceneRendererChoice, SoftwareOnlyWhereOpenGLWouldBeDrawnInSoftwareAndTheUserChoseNothing)
{
    struct Case {
        const char *what;
        // Filled by position: back end asked for, graphics API asked for, software OpenGL forced,
        // GPU present.
        GraphicsEnvironment environment;
        SceneRenderer expected;
    };
    // The last two rows pin precedence: "rhi" without a GPU, or "opengl" with software forced,
    // still gives OpenGL.
    const Case cases[] = {
        {"a GPU", {{}, {}, false, true}, SceneRenderer::OpenGL},
        {"no GPU device (a virtual display, a VM)", {{}, {}, false, false}, SceneRenderer::Software},
        {"a GPU, but software OpenGL forced", {{}, {}, true, true}, SceneRenderer::Software},
        {"the user asked for the software back end", {"software", {}, false, true}, SceneRenderer::Software},
        {"the user's choice, in any case", {" Software\n", {}, false, true}, SceneRenderer::Software},
        {"the user asked for the hardware back end", {"rhi", {}, false, false}, SceneRenderer::OpenGL},
        {"the user chose a graphics API", {{}, "opengl", true, false}, SceneRenderer::OpenGL},
    };
    for (const Case &c : cases)
        EXPECT_EQ(quelt::chooseSceneRenderer(c.environment), c.expected) << c.what;
}
