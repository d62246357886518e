/*
 * Checks how numbered messages reach the handlers that windows register for them. SendMessage runs
 * the handler at once and returns its result, while PostMessage only queues and
 * DrainPostedMessages later delivers and counts. The tests cover order, windows that are missing
 * or destroyed, errors thrown by handlers, and how a handler can tell the two ways of delivery
 * apart.
 */
#include "platform/ui/WindowMessages.h"

#include "UiTestSupport.h"
#include "platform/FileError.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <string>
#include <vector>

using namespace platform::ui;

TEST(WindowMessages, TheSameNumberMeansWhatEachWindowMakesOfIt)
{
    QObject view, levelsDialog;
    std::vector<std::string> log;
    const unsigned kMessage = kWmUser + 21;
    MessagesOf(&view).On(kMessage, [&](WParam w, LParam) {
        log.push_back("view blink period " + std::to_string(w));
        return LResult(0);
    });
    MessagesOf(&levelsDialog).On(kMessage, [&](WParam, LParam l) {
        log.push_back("levels changed " + std::to_string(l));
        return LResult(7);
    });

    // The handler's own result comes back to the sender, and the negative parameter arrives with
    // its sign.
    EXPECT_EQ(SendMessage(&levelsDialog, kMessage, 0, -3), 7);
    EXPECT_EQ(SendMessage(&view, kMessage, 25, 0), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"levels changed -3", "view blink period 25"}));
    // No handler, no window: nothing runs and the result is 0.
    EXPECT_EQ(SendMessage(&view, kWmUser + 99), 0);
    EXPECT_EQ(SendMessage(nullptr, kMessage), 0);
    EXPECT_EQ(log.size(), 2u);
}

TEST(WindowMessages, PostedMessagesWaitForTheEventLoopAndKeepTheirOrder)
{
    QObject view;
    std::vector<std::pair<WParam, LParam>> got;
    MessagesOf(&view).On(kWmUser + 17, [&](WParam w, LParam l) {
        got.emplace_back(w, l);
        // A handler that posts again: delivered in the same drain.
        if (w == 1)
            PostMessage(&view, kWmUser + 17, 3, 30);
        return LResult(0);
    });
    EXPECT_TRUE(PostMessage(&view, kWmUser + 17, 1, 10));
    EXPECT_TRUE(PostMessage(&view, kWmUser + 17, 2, -20));
    EXPECT_TRUE(got.empty()) << "a posted message ran at once";
    EXPECT_EQ(DrainPostedMessages(), 3);
    // The message posted from inside the handler queues behind the second one, which was already
    // waiting. It has w = 3 and posts nothing more, so the drain ends after three.
    EXPECT_EQ(got, (std::vector<std::pair<WParam, LParam>>{{1, 10}, {2, -20}, {3, 30}}));
    EXPECT_FALSE(PostMessage(nullptr, kWmUser + 17));
}

TEST(WindowMessages, MessagesPostedToAWindowThatIsGoneAreDropped)
{
    int ran = 0;
    auto window = std::make_unique<QObject>();
    MessagesOf(window.get()).On(kWmUser + 16, [&](WParam, LParam) { return LResult(++ran); });
    PostMessage(window.get(), kWmUser + 16);
    // Destroyed between post and drain, so the queue still held a message for it; a dropped
    // message isn't counted either.
    window.reset();
    EXPECT_EQ(DrainPostedMessages(), 0);
    EXPECT_EQ(ran, 0);
}

TEST(WindowMessages, AFileErrorInAHandlerIsShownAndTheSenderGoesOn)
{
    // Installs itself as the prompter until the end of the test, so the error texts are recorded
    // instead of shown.
    uitest::RecordingPrompter prompter;
    QObject view;
    // The return type is spelled out because a body that only throws would be deduced as void.
    MessagesOf(&view).On(kWmUser + 11, [](WParam, LParam) -> LResult {
        throw platform::FileError("/data/const62.dt", "No such file or directory");
    });
    // The exception doesn't reach the sender, who gets 0, the same result as without a handler.
    EXPECT_EQ(SendMessage(&view, kWmUser + 11), 0);
    PostMessage(&view, kWmUser + 11);
    DrainPostedMessages();
    // One message from the send and one from the drain; the test stops here if they are missing,
    // as the lines below index the list.
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[0].text, "/data/const62.dt: No such file or directory");
    EXPECT_EQ(prompter.shown[0].caption, "orvela");
    EXPECT_EQ(prompter.shown[0].icon, platform::MessageIcon::Stop);
}

TEST(WindowMessages, HandlersTellASendFromAQueuedMessage)
{
    QObject relay, view;
    std::vector<std::string> log;
    MessagesOf(&view).On(2, [&](WParam, LParam) {
        log.push_back(InSendMessage() ? "view: sent" : "view: queued");
        return LResult(0);
    });
    MessagesOf(&relay).On(1, [&](WParam, LParam) {
        log.push_back(InSendMessage() ? "relay: sent" : "relay: queued");
        SendMessage(&view, 2);
        // The nested send must not leave its mark behind: once it returns, the relay sees its own
        // kind of delivery again, sent the first time and queued the second.
        log.push_back(InSendMessage() ? "relay after: sent" : "relay after: queued");
        return LResult(0);
    });
    SendMessage(&relay, 1);
    PostMessage(&relay, 1);
    DrainPostedMessages();
    EXPECT_FALSE(InSendMessage());
    EXPECT_EQ(log, (std::vector<std::string>{"relay: sent", "view: sent", "relay after: sent", "relay: queued",
                                             "view: sent", "relay after: queued"}));
}
