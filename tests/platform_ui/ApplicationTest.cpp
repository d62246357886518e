/*
 * Checks the running Qt application for C number formatting and for exceptions in event handlers
 * that end as a message while events go on being delivered. A RecordingPrompter collects the
 * messages, and ThrowingObject supplies the failing handler.
 */
#include "platform/ui/Application.h"

#include "UiTestSupport.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <clocale>
#include <cstdio>
#include <string>

using namespace platform::ui;

TEST(Application, TheNumericLocaleStaysCAfterQtStarts)
{
    // The test program runs under LC_ALL=C.UTF-8, which Qt takes over.
    ASSERT_NE(qApp, nullptr);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", 2.5);
    EXPECT_STREQ(text, "2.500");
    double value = 0;
    EXPECT_EQ(std::sscanf("1.25", "%lf", &value), 1);
    EXPECT_EQ(value, 1.25);
}

namespace {

class ThrowingObject final : public QObject {
protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw platform::FileError("/data/head.bm", "No such file or directory");
        return QObject::event(e);
    }
};

} // namespace

TEST(Application, AnExceptionFromAnyEventHandlerIsShownAndTheLoopGoesOn)
{
    uitest::RecordingPrompter prompter;
    ThrowingObject object;
    QEvent event(QEvent::User);
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&object, &event));
    // The queue takes ownership of a posted event and deletes it, hence new here and a stack
    // object for the direct send.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    // One message from the direct send, one from the posted event.
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[1].text, "/data/head.bm: No such file or directory");
    EXPECT_EQ(prompter.shown[1].icon, platform::MessageIcon::Stop);
}
