// The colour-channel dialog through the prompter, alone and as the BMP
// reader opens it: all three boxes checked at the start, the boxes taken on
// OK, nothing on Escape.
#include "platform_ui/DialogTestSupport.h"

#include "app/ChannelDlg.h"
#include "app/SmallDialogFaces.h"
#include "frame/ImageFrame.h"
#include "frame/io/ChannelPrompt.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/MessageBoxFace.h"

#include <QApplication>
#include <QCheckBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace platform::ui;
using dialogtest::Control;

namespace {

// Runs the registered dialog; script acts on it once it is up.
bool RunChannelFace(platform::PromptData& data, std::function<void(CChannelDlg&)> script)
{
    // Queued before RunDialog because that call blocks until the dialog closes. The zero-delay
    // shot fires only once an event loop runs, by which time the dialog is the active modal
    // widget.
    QTimer::singleShot(0, [script] {
        auto* dialog = qobject_cast<CChannelDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        script(*dialog);
        // A script that leaves the dialog open would keep RunDialog from returning, so it is
        // cancelled here.
        if (dialog->isVisible())
            dialog->EndDialog(IDCANCEL);
    });
    return QtPrompter::Instance().RunDialog(frame::ChannelPrompt::kDialogName, data);
}

bool Checked(const CChannelDlg& d, int id)
{
    return Control<QCheckBox>(d, id)->isChecked();
}

class ChannelDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before any widget is made.
        dialogtest::App();
        RegisterSmallDialogFaces();
    }
};

} // namespace

TEST_F(ChannelDlg, ShowsAllThreeCheckedAndGivesTheBoxesOnOk)
{
    EXPECT_TRUE(IsDialogRegistered("CChannelDlg"));
    frame::ChannelPrompt data;
    EXPECT_TRUE(RunChannelFace(data, [](CChannelDlg& d) {
        EXPECT_TRUE(Checked(d, CChannelDlg::kRed));
        EXPECT_TRUE(Checked(d, CChannelDlg::kGreen));
        EXPECT_TRUE(Checked(d, CChannelDlg::kBlue));
        EXPECT_EQ(Control<QCheckBox>(d, CChannelDlg::kRed)->text().toStdString(), "Красный");
        EXPECT_EQ(Control<QCheckBox>(d, CChannelDlg::kGreen)->text().toStdString(), "Зеленый");
        EXPECT_EQ(Control<QCheckBox>(d, CChannelDlg::kBlue)->text().toStdString(), "Голубой");
        EXPECT_EQ(d.GetDlgItem(IDCANCEL), nullptr) << "no Cancel button";
        // Red and blue start checked, so one click each clears them. Green is left alone, which
        // gives 0, 1, 0 below.
        dialogtest::Click(d, CChannelDlg::kRed);
        dialogtest::Click(d, CChannelDlg::kBlue);
        dialogtest::Click(d, IDOK);
    }));
    EXPECT_EQ(data.red, 0);
    EXPECT_EQ(data.green, 1);
    EXPECT_EQ(data.blue, 0);

    frame::ChannelPrompt escaped;
    EXPECT_FALSE(RunChannelFace(escaped, [](CChannelDlg& d) {
        // Green is cleared before Escape so that a dialog writing its boxes back anyway would give
        // a sum of 2, not 3.
        dialogtest::Click(d, CChannelDlg::kGreen);
        QTest::keyClick(&d, Qt::Key_Escape);
    }));
    EXPECT_EQ(escaped.red + escaped.green + escaped.blue, 3) << "Escape keeps the three channels";

    // A plain PromptData is not a ChannelPrompt, so the call has to return false. No script is
    // queued here to close a dialog.
    platform::PromptData wrongKind;
    EXPECT_FALSE(QtPrompter::Instance().RunDialog("CChannelDlg", wrongKind));
}

TEST_F(ChannelDlg, TheBmpReaderSumsTheChannelsChosen)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time from sharing a file.
    const fs::path path = fs::temp_directory_path() / ("orvela-channels-" + std::to_string(::getpid()) + ".bmp");
    // 1 × 1 pixel, 24 bits: blue 10, green 20, red 30, padded to 4 bytes.
    std::string bytes = "BM";
    // Lowest byte first, as BMP stores numbers: 58 becomes 3a 00 00 00.
    auto le32 = [&bytes](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((v >> (8 * i)) & 255);
    };
    // File size: 54 bytes of headers plus one padded row of 4.
    le32(58);
    le32(0);
    le32(54);
    le32(40);
    le32(1);
    le32(1);
    // One plane, 24 bits per pixel. The explicit length is needed because the literal holds zero
    // bytes and would otherwise end after the first byte.
    bytes += std::string("\x01\x00\x18\x00", 4);
    for (int i = 0; i < 6; ++i)
        le32(0);
    bytes += std::string("\x0a\x14\x1e\x00", 4);
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // ReadBmp opens it.
    std::ofstream(path, std::ios::binary) << bytes;

    platform::ScopedPrompter use(QtPrompter::Instance());
    CImageFrame f;
    // Queued first, since ReadBmp does not return until the dialog it opens is answered.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CChannelDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Without green the sum is 40; with all three channels it would be 60.
        dialogtest::Click(*dialog, CChannelDlg::kGreen);
        dialogtest::Click(*dialog, IDOK);
    });
    ASSERT_EQ(f.ReadBmp(path.string()), 0);
    EXPECT_EQ(f.GetRawPixel(0, 0), 40) << "red 30 + blue 10";
    fs::remove(path);
}
