#pragma once

// For benchmarks of QML views drawn by the software renderer: the view shown
// in a window of its own, the times of the measured steps summed up as the
// median and the 99th percentile, and the main() that runs them.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <QVariantMap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quelt {
void importQmlPlugins();
}

namespace quelt::bench {

// The duration of each measured step, in milliseconds.
class StepTimes {
public:
    void start() { m_timer.start(); }
    void stop() { m_steps.push_back(double(m_timer.nsecsElapsed()) / 1e6); }
    // A step timed elsewhere, in milliseconds.
    void add(double milliseconds) { m_steps.push_back(milliseconds); }

    // The step below which the fraction `q` of the steps lie; 0 without steps.
    double quantile(double q)
    {
        std::sort(m_steps.begin(), m_steps.end());
        return m_steps.empty() ? 0.0 : m_steps[std::min(m_steps.size() - 1, size_t(q * m_steps.size()))];
    }
    // Sets the counters p50_ms and p99_ms.
    void report(benchmark::State &state)
    {
        state.counters["p50_ms"] = quantile(0.50);
        state.counters["p99_ms"] = quantile(0.99);
    }

private:
    QElapsedTimer m_timer;
    std::vector<double> m_steps;
};

// A view made from QML source in a window of the given size, shown and
// exposed; a view that does not load ends the program.
class BenchWindow {
public:
    BenchWindow(QSize size, const char *qml, const QVariantMap &properties)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(size);
        component.setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/Quelt/bench.qml")));
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!root)
            qFatal("%s", qPrintable(component.errorString()));
        root->setParentItem(window.contentItem());
    }

    // Shows the window and waits until it is exposed and the first events
    // are handled.
    void show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window was not shown");
        QCoreApplication::processEvents();
    }

    QQmlEngine engine;
    QQuickWindow window;
    QQmlComponent component{&engine};
    std::unique_ptr<QQuickItem> root;
};

// The main() of a benchmark of QML views: offscreen unless a platform or a
// display is given, drawn by the software renderer.
inline int runQmlBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    quelt::importQmlPlugins();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quelt::bench
