// The call screen's picture path per frame against GStreamer's own
// single-thread I420-to-BGRA conversion (what `videoconvert n-threads=1`
// does) in the same run, at 720p and 1080p. Ours, as the peer connection and
// VideoFrameItem do it: the decoded I420 picture converted to BGRx (one
// thread) straight into the sink's frame, the one write per frame, and drawn
// from that frame's memory as an image.
//
//   quelt_call_render_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QSize>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstring>

namespace {

struct Converter {
    GstVideoInfo in;
    GstVideoInfo out;
    GstVideoConverter *converter = nullptr;
    GstBuffer *source = nullptr;
    GstBuffer *target = nullptr;

    Converter(int width, int height, GstVideoFormat to)
    {
        gst_video_info_set_format(&in, GST_VIDEO_FORMAT_I420, width, height);
        gst_video_info_set_format(&out, to, width, height);
        converter = gst_video_converter_new(
            &in, &out, gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr));
        source = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&in), nullptr);
        target = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&out), nullptr);
        GstMapInfo map;
        gst_buffer_map(source, &map, GST_MAP_WRITE);
        for (gsize i = 0; i < map.size; ++i)
            map.data[i] = guint8((i * 7) & 0xff);
        gst_buffer_unmap(source, &map);
    }
    ~Converter()
    {
        gst_buffer_unref(target);
        gst_buffer_unref(source);
        gst_video_converter_free(converter);
    }
    void convert()
    {
        GstVideoFrame from;
        GstVideoFrame to;
        gst_video_frame_map(&from, &in, source, GST_MAP_READ);
        gst_video_frame_map(&to, &out, target, GST_MAP_WRITE);
        gst_video_converter_frame(converter, &from, &to);
        gst_video_frame_unmap(&to);
        gst_video_frame_unmap(&from);
    }
};

struct Held {
    QVideoFrame frame;
};

void ourPath(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    Converter decoded(width, height, GST_VIDEO_FORMAT_BGRx);
    const QSize size(width, height);
    for (auto _ : state) {
        QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRX8888));
        frame.map(QVideoFrame::WriteOnly);
        GstVideoInfo shown;
        gst_video_info_set_format(&shown, GST_VIDEO_FORMAT_BGRx, width, height);
        GST_VIDEO_INFO_PLANE_STRIDE(&shown, 0) = frame.bytesPerLine(0);
        GST_VIDEO_INFO_SIZE(&shown) = gsize(frame.bytesPerLine(0)) * height;
        GstBuffer *target = gst_buffer_new_wrapped_full(GstMemoryFlags(0), frame.bits(0), GST_VIDEO_INFO_SIZE(&shown), 0,
                                                        GST_VIDEO_INFO_SIZE(&shown), nullptr, nullptr);
        GstVideoFrame from;
        GstVideoFrame to;
        gst_video_frame_map(&from, &decoded.in, decoded.source, GST_MAP_READ);
        gst_video_frame_map(&to, &shown, target, GST_MAP_WRITE);
        gst_video_converter_frame(decoded.converter, &from, &to);
        gst_video_frame_unmap(&to);
        gst_video_frame_unmap(&from);
        gst_buffer_unref(target);
        frame.unmap();
        auto *held = new Held{frame};
        held->frame.map(QVideoFrame::ReadOnly);
        QImage image(held->frame.bits(0), width, height, held->frame.bytesPerLine(0), QImage::Format_RGB32,
                     [](void *info) {
                         auto *h = static_cast<Held *>(info);
                         h->frame.unmap();
                         delete h;
                     },
                     held);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void gstreamerConvert(benchmark::State &state)
{
    Converter converter(int(state.range(0)), int(state.range(1)), GST_VIDEO_FORMAT_BGRA);
    for (auto _ : state)
        converter.convert();
}

} // namespace

BENCHMARK(ourPath)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(gstreamerConvert)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
