// One full repaint of the view over a 4096 × 4096 unsigned 16-bit frame into
// an offscreen image at zoom 1, 0.25 and 4 (the last scrolled to the middle,
// as after a pan), beside the peer: a plain QPainter drawImage of a prepared
// 8-bit palette image of the window's size into an image of the same kind.
// A pan or zoom step should repaint within 16 ms and within 2× the peer.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kSide = 4096;
constexpr int kWindowWidth = 1920, kWindowHeight = 1080;

struct Scene {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<CorvelaDoc> doc;
    std::unique_ptr<CorvelaView> view;
};

Scene& TheScene()
{
    static Scene* scene = [] {
        auto* s = new Scene;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        s->app = std::make_unique<QApplication>(argc, argv);
        namespace fs = std::filesystem;
        const fs::path folder = fs::temp_directory_path() / ("orvela-bench-view-" + std::to_string(getpid()));
        fs::create_directories(folder);
        // The start-up files of the source tree (ORVELA_SOURCE_DIR, else the
        // current folder as the source root).
        const char* source = std::getenv("ORVELA_SOURCE_DIR");
        const fs::path data = fs::path(source ? source : ".") / "res" / "data";
        for (const char* file : {"orvela.prp", "const62.dt", "head.bm"})
            fs::copy_file(data / file, folder / file, fs::copy_options::overwrite_existing);
        const std::string f = folder.string() + "/";
        platform::SetProgramFolder(f);
        platform::SetDataFolder(f);
        platform::SetResultsFolder(f);
        s->doc = std::make_unique<CorvelaDoc>();
        s->view = std::make_unique<CorvelaView>(*s->doc);
        s->view->resize(kWindowWidth, kWindowHeight);
        s->view->show();
        QCoreApplication::processEvents();

        // A sky of about 1000 with a gradient and a pattern of brighter
        // points, the whole 16-bit range used.
        CImageFrame& frame = *s->doc->m_pCurrentFrame;
        frame.AllocatePixels(17, kSide, kSide);
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                frame.m_ppUShortRows[r][c] =
                    static_cast<std::uint16_t>(1000 + (r + c) / 16 + ((r * 7919 + c * 104729) % 97 == 0 ? 40000 : 0));
        frame.m_dMinValue = 0;
        frame.m_dMaxValue = 65535;
        frame.m_dDisplayBackground = 1000;
        frame.m_dDisplayRange = 800;
        frame.m_bLoaded = 1;
        fs::remove_all(folder);
        return s;
    }();
    return *scene;
}

void BM_ViewRepaint(benchmark::State& state)
{
    CorvelaView& view = *TheScene().view;
    const double zoom = state.range(0) / 100.0;
    view.m_dZoomX = view.m_dZoomY = zoom;
    const QSize total(static_cast<int>(kSide * zoom), static_cast<int>(kSide * zoom));
    view.SetScrollSizes(total);
    view.ScrollToPosition(QPoint(total.width() / 2, total.height() / 2));
    for (auto _ : state) {
        QImage image = view.RenderClient();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["client"] = view.viewport()->width() * 10000.0 + view.viewport()->height();
}
BENCHMARK(BM_ViewRepaint)->Arg(100)->Arg(25)->Arg(400)->Unit(benchmark::kMillisecond);

// The peer: an 8-bit palette image of the client's size, prepared once,
// drawn 1:1 into a fresh offscreen image as the repaint's target is.
void BM_PlainDrawImage(benchmark::State& state)
{
    CorvelaView& view = *TheScene().view;
    const QSize client = view.viewport()->size();
    QImage prepared(client, QImage::Format_Indexed8);
    QList<QRgb> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[i] = qRgb(i, i, i);
    prepared.setColorTable(grey);
    for (int y = 0; y < client.height(); ++y) {
        uchar* line = prepared.scanLine(y);
        for (int x = 0; x < client.width(); ++x)
            line[x] = static_cast<uchar>((x + y) & 0xFF);
    }
    for (auto _ : state) {
        QImage image(client, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawImage(QPoint(0, 0), prepared);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PlainDrawImage)->Unit(benchmark::kMillisecond);

} // namespace
