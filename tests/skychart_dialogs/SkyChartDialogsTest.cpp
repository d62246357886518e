// The sky chart's two windows: the camera dialog's face answers typing only,
// and the options window saves each change and tells the view.
#include "ScopedFolders.h"
#include "platform_ui/DialogTestSupport.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/MessageBoxFace.h"
#include "platform/ui/WindowMessages.h"
#include "skychart/CameraParameters.h"
#include "skychart/ConstellationChart.h"
#include "skychart/dialogs/DlgSozv.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Matches on the exact window title and skips hidden windows, so a dialog that was built but is
// not on screen is not returned. The result is null when nothing matches, and callers assert on it
// before use.
QDialog* OpenDialog(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title)
            return d;
    return nullptr;
}

// Pictures of the windows go to the fixture folder's png/ to be looked at.
void SavePicture(QWidget& w, const std::string& name)
{
    const char* root = std::getenv("ORVELA_TESTDATA");
    const std::filesystem::path folder = std::filesystem::path(root ? root : ".") / "png";
    std::filesystem::create_directories(folder);
    w.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

// Selecting everything first makes the typed keys replace the old text instead of adding to it.
// Key clicks go through the line edit as user input, so QLineEdit emits textEdited, which setText
// would not do.
void Retype(QLineEdit* e, const QString& text)
{
    e->selectAll();
    QTest::keyClicks(e, text);
}

} // namespace

TEST(SkyChartDialogs, CameraDialogFieldsFollowTheUsersTyping)
{
    dialogtest::App();
    testing_support::ScopedFolders folders;
    skychart::RegisterSkyChartDialogs();
    skychart::CameraDialogPrompt prompt;
    prompt.cols = 4000;
    prompt.rows = 3000;
    prompt.Init("", 50, true, 0.0015, 0.0015); // 6 x 4.5 mm from the image
    std::string widthAfterFormat, numAfterSize;
    bool editedBeforeTyping = true;
    // RunDialog blocks until the dialog closes, so the typing is queued beforehand and runs inside
    // the dialog's own event loop. The locals captured by reference outlive it because they belong
    // to the enclosing test.
    QTimer::singleShot(50, [&] {
        QDialog* d = OpenDialog(QString::fromUtf8("Параметры фото камеры"));
        ASSERT_NE(d, nullptr);
        const QList<QLineEdit*> edits = d->findChildren<QLineEdit*>();
        ASSERT_EQ(edits.size(), 6);
        // The fields are picked by their order among the dialog's children, so adding or
        // reordering line edits there shifts these indexes.
        QLineEdit *num = edits[0], *den = edits[1], *width = edits[2], *height = edits[3];
        editedBeforeTyping = prompt.edited;
        SavePicture(*d, "skychart-camera-dialog");
        Retype(num, "1");
        Retype(den, "3");
        // The width started at 6 mm, so 4.800 shows that typing 1/3 recalculated it. It has to be
        // read here, before the next line overwrites the field.
        widthAfterFormat = width->text().toStdString();
        Retype(width, "4.8");
        Retype(height, "3.6");
        // 4.8 x 3.6 mm has a 6 mm diagonal and matches the 1/3 typed above. The text changing from
        // "3" to "3.0" is what shows the format was rewritten from the size.
        numAfterSize = num->text().toStdString() + "/" + den->text().toStdString();
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == "OK" || b->text() == "&OK")
                b->click();
    });
    ASSERT_TRUE(platform::ui::QtPrompter::Instance().RunDialog(skychart::CameraDialogPrompt::kDialogName, prompt));
    EXPECT_FALSE(editedBeforeTyping); // filling the fields is no edit
    EXPECT_EQ(widthAfterFormat, "4.800");
    EXPECT_EQ(numAfterSize, "1/3.0");
    EXPECT_TRUE(prompt.edited);
    EXPECT_EQ(prompt.focal, "50.00");
    EXPECT_EQ(folders.Read("data/sozv.bin").size(), 40u);
}

TEST(SkyChartDialogs, OptionsWindowSavesEachChangeAndTellsTheView)
{
    dialogtest::App();
    testing_support::ScopedFolders folders;
    skychart::RegisterSkyChartDialogs();
    QObject view;
    int told = 0;
    platform::ui::MessagesOf(&view).On(platform::ui::kWmUser + 31,
                                       [&](platform::ui::WParam, platform::ui::LParam) -> platform::ui::LResult {
                                           ++told;
                                           return 0;
                                       });
    CConstellationChart chart;
    chart.m_hOwnerWnd = &view;
    chart.m_options.LoadOptions();
    chart.m_options.m_strInfo = "Имя:Crab\r\nТип:Remnant";
    chart.m_options.m_strLink = "https://x";
    skychart::GetOptionsWindowCalls().show(chart);
    ASSERT_NE(chart.m_pOptions, nullptr);
    CDlgSozv& w = *chart.m_pOptions;
    // The info text was set with \r\n, but QPlainTextEdit returns its lines joined by a bare \n.
    EXPECT_EQ(w.m_info->toPlainText().toStdString(), "Имя:Crab\nТип:Remnant");
    EXPECT_TRUE(w.m_btnOpenLink->isEnabled());
    EXPECT_TRUE(w.m_checks[0]->isChecked());
    EXPECT_FALSE(w.m_checks[2]->isChecked());
    SavePicture(w, "skychart-options-window");
    w.m_checks[2]->click(); // "Границы созвездий"
    // The explicit length 6 is needed because the bytes include zeros: built from the pointer
    // alone, the string would end after two.
    EXPECT_EQ(folders.Read("data/dlgsozv.bin"), std::string("\1\1\0\1\0\1", 6));
    EXPECT_EQ(chart.m_options.m_bBoundaries, 1);
    // Messages still queued for the view are delivered here, so the count is read afterwards: one
    // click, one notice.
    platform::ui::DrainPostedMessages();
    EXPECT_EQ(told, 1);
    chart.FreeData();
    EXPECT_EQ(chart.m_pOptions, nullptr);
}

TEST(SkyChartDialogs, ConstellationsMessageAtTheCameraDialogClosesTheOptionsWindow)
{
    dialogtest::App();
    testing_support::ScopedFolders folders;
    skychart::RegisterSkyChartDialogs();
    // DoModal asks through the current prompter, so the Qt one is installed for a real dialog to
    // open.
    platform::ScopedPrompter scoped(platform::ui::QtPrompter::Instance());
    CConstellationChart chart;
    chart.m_options.LoadOptions();
    bool closedWhileOpen = false, quietWhenNone = false;
    QTimer::singleShot(50, [&] {
        QDialog* d = OpenDialog(QString::fromUtf8("Параметры фото камеры"));
        ASSERT_NE(d, nullptr);
        skychart::GetOptionsWindowCalls().show(chart);
        ASSERT_NE(chart.m_pOptions, nullptr);
        platform::ui::PostMessage(d, platform::ui::kWmUser + 31);
        platform::ui::DrainPostedMessages();
        closedWhileOpen = chart.m_pOptions == nullptr;
        // Again with no options window: nothing to close, nothing breaks.
        platform::ui::PostMessage(d, platform::ui::kWmUser + 31);
        // The earlier drain emptied the queue, so a count of 1 means this second message was
        // delivered. The drain stands left of && so that the pointer is tested after delivery.
        quietWhenNone = platform::ui::DrainPostedMessages() == 1 && chart.m_pOptions == nullptr;
        // Rejecting ends the modal loop, which lets DoModal return 2 and mark the chart cancelled.
        d->reject();
    });
    EXPECT_EQ(chart.DoModal(), 2);
    EXPECT_TRUE(closedWhileOpen);
    EXPECT_TRUE(quietWhenNone);
    EXPECT_EQ(chart.m_bCancelled, 1);
}
