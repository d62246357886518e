#pragma once
// A shown view over a document whose current frame is a 16-bit image made in
// memory, with a scripted prompter that fails on any unexpected question.
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/ViewTestFolder.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/CommandTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <cstdlib>

class ViewToolsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("tools");
        // The view registers its relay window: in a folder of the test's own.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            savedRuntimeDir = runtime;
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        view = std::make_unique<CorvelaView>(doc);
        view->SetMessageShower([](const std::string&) {});
        view->resize(420, 320);
        view->show();
        router.SetChain({&view->Commands()});
        script.OnFailure([](const std::string& what) { ADD_FAILURE() << what; });
    }
    void TearDown() override
    {
        view.reset();
        std::filesystem::remove_all(folder);
        if (savedRuntimeDir)
            ::setenv("XDG_RUNTIME_DIR", savedRuntimeDir->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // A loaded cols × rows frame with value(column, row) at each pixel.
    CImageFrame& LoadFrame(int cols, int rows, const std::function<int(int, int)>& value = [](int, int) { return 100; })
    {
        CImageFrame& f = *doc.m_pCurrentFrame;
        EXPECT_TRUE(f.AllocatePixels(16, rows, cols));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                f.m_ppShortRows[r][c] = static_cast<std::int16_t>(value(c, r));
        f.m_dMinValue = -32768;
        f.m_dMaxValue = 32767;
        f.m_bLoaded = 1;
        f.m_strPath = "/data/field.fit";
        // A paint would have centred the small picture: clicks here are
        // measured from the image corner unless a test says otherwise.
        view->m_nImageLeft = view->m_nImageTop = 0;
        doc.CountLoadedFrames();
        return f;
    }
    CImageFrame& Frame() { return *doc.m_pCurrentFrame; }
    // The marked objects' positions.
    std::vector<std::pair<double, double>> MarkList()
    {
        std::vector<std::pair<double, double>> out;
        for (int i = 0; i < Frame().m_nMarkedObjects; ++i)
            out.emplace_back(Frame().m_MarkedObjects.x[i], Frame().m_MarkedObjects.y[i]);
        return out;
    }

    // A left click at the client point.
    void Click(int px, int py, unsigned flags = 1) { view->OnLButtonDown(flags, QPoint(px, py)); }

    std::filesystem::path folder;
    std::optional<std::string> savedRuntimeDir;
    CorvelaDoc doc;
    std::unique_ptr<CorvelaView> view;
    platform::ui::CommandRouter router;
    platform::ScriptedPrompter script;
    platform::ScopedPrompter usePrompter{script};
};
