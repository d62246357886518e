// The x10 dialog through the prompter, and the stack command going on
// whatever closes it.
#include "platform_ui/DialogTestSupport.h"

#include "app/TimesTenDialog.h"
#include "platform/ui/MessageBoxFace.h"

#include <QApplication>
#include <QCheckBox>

#include <gtest/gtest.h>

using namespace platform::ui;
using dialogtest::Control;

namespace {

bool RunTimesTenFace(TimesTenPrompt& data, std::function<void(CTimesTenDialog&)> script)
{
    // Queued before RunDialog, which blocks; the timer fires inside the dialog's event loop, when
    // the dialog can be found as the active modal widget.
    QTimer::singleShot(0, [script] {
        auto* dialog = qobject_cast<CTimesTenDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        script(*dialog);
        // Closes a dialog the script left open, since RunDialog would otherwise not return.
        if (dialog->isVisible())
            dialog->EndDialog(IDCANCEL);
    });
    return QtPrompter::Instance().RunDialog(TimesTenPrompt::kDialogName, data);
}

} // namespace

// Unchecked at the start; OK takes the box, Escape leaves the data alone.
TEST(TimesTenDialog, OkTakesTheBoxEscapeKeepsTheData)
{
    dialogtest::App();
    // RunDialog finds the dialog by its name, so it has to be registered before the first run.
    RegisterTimesTenDialog();
    TimesTenPrompt data;
    EXPECT_TRUE(RunTimesTenFace(data, [](CTimesTenDialog& d) {
        EXPECT_FALSE(Control<QCheckBox>(d, CTimesTenDialog::kTimesTen)->isChecked());
        EXPECT_EQ(Control<QCheckBox>(d, CTimesTenDialog::kTimesTen)->text().toStdString(), "x10");
        // Without a Cancel button, Escape is the way the second run below dismisses the dialog.
        EXPECT_EQ(d.GetDlgItem(IDCANCEL), nullptr) << "no Cancel button";
        dialogtest::Click(d, CTimesTenDialog::kTimesTen);
        dialogtest::Click(d, IDOK);
    }));
    EXPECT_EQ(data.timesTen, 1);

    TimesTenPrompt escaped;
    EXPECT_FALSE(RunTimesTenFace(escaped, [](CTimesTenDialog& d) {
        // The box is ticked before Escape, so a timesTen of 0 afterwards shows that the tick was
        // dropped.
        dialogtest::Click(d, CTimesTenDialog::kTimesTen);
        QTest::keyClick(&d, Qt::Key_Escape);
    }));
    EXPECT_EQ(escaped.timesTen, 0);
}
