/*
 * Checks the layout and behaviour of two small text dialogs, one centred and one wider in content
 * than its field. Modal runs are ended by a timer set beforehand that clicks OK, since DoModal
 * does not return until then.
 */
#include "platform/ui/MessageDialog.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace platform::ui;

TEST(MessageDialog, ShowsItsTextReadOnlyCentredWithOkCentredAtHalfHeight)
{
    CMessageDialog dialog;
    dialog.SetText("Unknown format - /images/m31.xyz");
    dialog.show();
    uitest::SaveForInspection(dialog.grab().toImage(), "message-dialog");
    EXPECT_TRUE(dialog.windowTitle().isEmpty());
    EXPECT_EQ(dialog.TextField()->text(), QString("Unknown format - /images/m31.xyz"));
    EXPECT_TRUE(dialog.TextField()->isReadOnly());
    EXPECT_TRUE(dialog.TextField()->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(dialog.TextField()->objectName(), QString("1004"));
    const QRect ok = dialog.OkButton()->geometry();
    // Both halves are rounded down separately: a width of 300 and a button of 75 give 150 - 37 =
    // 113, where (300 - 75) / 2 would give 112.
    EXPECT_EQ(ok.x(), dialog.width() / 2 - ok.width() / 2);
    EXPECT_EQ(ok.y(), dialog.height() * 5 / 10);
    EXPECT_TRUE(dialog.OkButton()->isDefault());
    // Wider than the notice.
    CNoticeDialog notice;
    EXPECT_GT(dialog.width(), notice.width());
}

TEST(MessageDialog, EmptyAndOverlongTextsAndOkEndsTheModalRun)
{
    CMessageDialog dialog;
    dialog.SetText("");
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_TRUE(dialog.TextField()->text().isEmpty());
        dialog.OkButton()->click();
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);

    CNoticeDialog notice;
    const std::string longText(400, 'x');
    notice.SetText("Stars identified: 1234 " + longText);
    QTimer::singleShot(0, &notice, [&] {
        // The fixed part of the text, with its closing blank, is 23 characters long, and 400
        // follow.
        uitest::SaveForInspection(notice.grab().toImage(), "notice-dialog");
        // The whole text is there, shown from its start in the one-line field.
        EXPECT_EQ(notice.TextField()->text().size(), 23 + 400);
        // A cursor left at the end would scroll the field and hide the beginning.
        EXPECT_EQ(notice.TextField()->cursorPosition(), 0);
        EXPECT_TRUE(notice.TextField()->alignment() & Qt::AlignLeft);
        EXPECT_TRUE(notice.TextField()->isReadOnly());
        notice.OkButton()->click();
    });
    EXPECT_EQ(notice.DoModal(), QDialog::Accepted);
}
