// Cropping a 6000 by 4000 photo to the avatar square, as Done does it: the
// largest centred square, with and without a quarter turn, and with the PNG
// encoding. The peak resident size of the process is reported as a counter
// (getrusage, in megabytes).
#include "AvatarEditorModel.h"
#include "CropController.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>

namespace {

using quelt::CropController;
using quelt::CropRotation;

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// A photo-like picture: gradients and shapes, so PNG has work to do.
const QImage &photo()
{
    static const QImage image = [] {
        QImage img(6000, 4000, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 6000, 4000);
        g.setColorAt(0, QColor(30, 90, 160));
        g.setColorAt(1, QColor(240, 200, 80));
        p.fillRect(img.rect(), g);
        for (int i = 0; i < 200; ++i) {
            p.setBrush(QColor::fromHsv((i * 37) % 360, 180, 220));
            p.drawEllipse(QPointF((i * 733) % 6000, (i * 419) % 4000), 120 + i % 90, 80 + i % 60);
        }
        return img;
    }();
    return image;
}

QRectF centredSquare(CropRotation rotation)
{
    CropController controller;
    controller.setImage(photo());
    while (controller.rotation() != rotation)
        controller.rotate();
    return controller.crop();
}

void report(benchmark::State &state)
{
    state.counters["peak_rss_MB"] = benchmark::Counter(peakMegabytes());
}

void BM_CropCentredSquare(benchmark::State &state)
{
    const auto rotation = CropRotation(state.range(0));
    const QRectF crop = centredSquare(rotation);
    for (auto _ : state) {
        QImage out = CropController::getCroppedBitmap(crop, photo(), rotation);
        benchmark::DoNotOptimize(out.constBits());
    }
    report(state);
}
BENCHMARK(BM_CropCentredSquare)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

// A crop that does not fall on whole pixels is painted through a transform.
void BM_CropUnaligned(benchmark::State &state)
{
    const auto rotation = CropRotation(state.range(0));
    const QRectF crop(0.10013, 0.05007, 0.5, 0.75);
    for (auto _ : state) {
        QImage out = CropController::getCroppedBitmap(crop, photo(), rotation);
        benchmark::DoNotOptimize(out.constBits());
    }
    report(state);
}
BENCHMARK(BM_CropUnaligned)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CropAndEncodePng(benchmark::State &state)
{
    const QRectF crop = centredSquare(CropRotation::left);
    for (auto _ : state) {
        QByteArray png = quelt::AvatarEditorModel::encodePng(
            CropController::getCroppedBitmap(crop, photo(), CropRotation::left));
        benchmark::DoNotOptimize(png.constData());
    }
    report(state);
}
BENCHMARK(BM_CropAndEncodePng)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
