#pragma once
// A view over a document in a folder of its own start-up files, with a
// loaded frame made pixel by pixel, for the tests of what the view draws and
// says.
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/ViewTestFolder.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace viewtest {

namespace fs = std::filesystem;

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("view");
        view = std::make_unique<CorvelaView>(doc);
        view->SetMessageShower([](const std::string&) {});
    }
    void TearDown() override
    {
        view.reset();
        fs::remove_all(folder);
    }

    // Shows the view offscreen at width × height (its viewport then has
    // its real size).
    void ShowView(int width, int height)
    {
        view->resize(width, height);
        view->show();
        QCoreApplication::processEvents();
    }

    // A loaded frame of the pixel type with value(x, y) stored at each pixel.
    CImageFrame& MakeFrame(int bitpix, int cols, int rows, const std::function<double(int, int)>& value,
                           double min, double max, double bg, double range)
    {
        CImageFrame& f = *doc.m_pCurrentFrame;
        EXPECT_TRUE(f.AllocatePixels(bitpix, rows, cols));
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const double v = value(x, y);
                switch (bitpix) {
                case 8: case 16: f.m_ppShortRows[y][x] = static_cast<std::int16_t>(v); break;
                case 17: f.m_ppUShortRows[y][x] = static_cast<std::uint16_t>(v); break;
                case 32: f.m_ppIntRows[y][x] = static_cast<std::int32_t>(v); break;
                case 64: f.m_ppInt64Rows[y][x] = static_cast<std::int64_t>(v); break;
                case -32: f.m_ppFloatRows[y][x] = static_cast<float>(v); break;
                case -64: f.m_ppDoubleRows[y][x] = v; break;
                }
            }
        f.m_dMinValue = min;
        f.m_dMaxValue = max;
        f.m_dDisplayBackground = bg;
        f.m_dDisplayRange = range;
        f.m_bLoaded = 1;
        return f;
    }

    // The converter's output for the window area (x0, y0, width, height).
    std::vector<std::vector<int>> Convert(int x0, int y0, int width, int height)
    {
        std::vector<std::vector<std::uint8_t>> buffer(height, std::vector<std::uint8_t>(width, 77));
        std::vector<std::uint8_t*> rows;
        for (auto& r : buffer)
            rows.push_back(r.data());
        view->ConvertToDisplay(x0, y0, width, height, rows.data());
        std::vector<std::vector<int>> out;
        for (auto& r : buffer)
            out.emplace_back(r.begin(), r.end());
        return out;
    }

    fs::path folder;
    CorvelaDoc doc;
    std::unique_ptr<CorvelaView> view;
};

// Saves a rendered picture under the test-data folder's "png" folder.
inline void SavePicture(const QImage& image, const std::string& name)
{
    const char* root = std::getenv("ORVELA_TESTDATA");
    const fs::path folder = fs::path(root ? root : ".") / "png";
    fs::create_directories(folder);
    image.save(QString::fromStdString((folder / (name + ".png")).string()));
}

} // namespace viewtest
