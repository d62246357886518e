/*
 * Checks that messages asked for through the platform's calls appear as Qt message boxes with the
 * right caption, icon, text and buttons, and that dialogs can be opened by a registered name.
 * ShowMessage blocks until its box is closed, so the answer has to be scheduled before the call.
 * The prompter and the dialog registry are shared by the whole process, which is why each test
 * puts back what it changed.
 */
#include "platform/ui/MessageBoxFace.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace platform;
using namespace platform::ui;

namespace {

// Answers the next message box by pressing button, after checking it.
void AnswerNextBox(QMessageBox::StandardButton button, QMessageBox::Icon icon, const QString& text,
                   QMessageBox::StandardButtons buttons, const char* imageName = nullptr)
{
    // A zero timer fires once the box's own event loop runs, when the box is already the active
    // modal widget. The values are captured by copy because this function has returned by then.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (imageName)
            uitest::SaveForInspection(box->grab().toImage(), imageName);
        EXPECT_EQ(box->windowTitle(), QString("orvela"));
        EXPECT_EQ(box->icon(), icon);
        EXPECT_EQ(box->text(), text);
        EXPECT_EQ(box->standardButtons(), buttons);
        // The click closes the box and lets the waiting ShowMessage return.
        box->button(button)->click();
    });
}

// The dialog gets its data as a PromptData reference and casts it back, so the name it is
// registered under must be used with this type.
struct ImageTimeData : PromptData {
    int hour = 0;
};

} // namespace

TEST(MessageBoxFace, BoxesCarryTheCaptionIconsAndButtonsAsked)
{
    Prompter* previous = SetPrompter(&QtPrompter::Instance());
    AnswerNextBox(QMessageBox::Yes, QMessageBox::Question,
                  QString::fromUtf8("Выходные файлы уже существуют.\nПерезаписать?"),
                  QMessageBox::Yes | QMessageBox::No, "message-box-question");
    // The text is passed with "\r\n" and is expected in the box with a plain "\n".
    EXPECT_EQ(ShowMessage("Выходные файлы уже существуют.\r\nПерезаписать?", MessageButtons::YesNo,
                          MessageIcon::Question),
              MessageAnswer::Yes);

    // A question whose Yes destroys something: Enter answers No.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(ShowMessage("Erase?", MessageButtons::YesNoDefaultNo, MessageIcon::Question), MessageAnswer::No);

    AnswerNextBox(QMessageBox::No, QMessageBox::Warning, "Rewrite?", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(ShowMessage("Rewrite?", MessageButtons::YesNo, MessageIcon::Exclamation), MessageAnswer::No);

    AnswerNextBox(QMessageBox::Cancel, QMessageBox::Information, "<b>not rich</b>",
                  QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(ShowMessage("<b>not rich</b>", MessageButtons::OkCancel, MessageIcon::Information),
              MessageAnswer::Cancel);

    AnswerNextBox(QMessageBox::Ok, QMessageBox::Critical, "/a/b.fit: Permission denied", QMessageBox::Ok);
    EXPECT_EQ(ShowMessage("/a/b.fit: Permission denied", MessageButtons::Ok, MessageIcon::Stop),
              MessageAnswer::Ok);
    SetPrompter(previous);
}

TEST(MessageBoxFace, DialogsOpenByTheNameTheirAreaRegistered)
{
    ImageTimeData data;
    // A name nobody registered gives false, the same result as a dialog that was not accepted.
    EXPECT_FALSE(QtPrompter::Instance().RunDialog("ImageTimeData", data));
    RegisterDialog("ImageTimeData", [](QWidget*, PromptData& d) {
        static_cast<ImageTimeData&>(d).hour = 23;
        return true;
    });
    EXPECT_TRUE(IsDialogRegistered("ImageTimeData"));
    EXPECT_TRUE(QtPrompter::Instance().RunDialog("ImageTimeData", data));
    EXPECT_EQ(data.hour, 23);
    // Registering an empty function removes the name, so a repeated run in the same process again
    // starts without it.
    RegisterDialog("ImageTimeData", {});
    EXPECT_FALSE(IsDialogRegistered("ImageTimeData"));
}
