/*
 * Checks a prompter that answers message boxes and dialogs from a prepared list of steps, so that
 * code which asks the user can run unattended. Each test fills a script, installs it through a
 * ScopedPrompter, and asks through ShowMessage or CurrentPrompter. The answers, the recorded
 * questions, the failures and the report are then read from the script itself. A question that
 * does not fit the step due must leave a trace there, even when the asker swallows the exception.
 */
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Two distinct PromptData types, so that a dialog can be run with data its scripted step was not
// written for.
struct TimeData : PromptData {
    int year = 0;
};
struct OtherData : PromptData {};

// Stands for engine code: asks, and swallows every exception as careless
// callers do.
MessageAnswer AskSwallowing(const std::string& text)
{
    try {
        return ShowMessage(text, MessageButtons::YesNo, MessageIcon::Question);
    } catch (...) {
        return MessageAnswer::Cancel;
    }
}

} // namespace

TEST(ScriptedPrompter, AnswersInOrderAndRecordsWhatWasAsked)
{
    ScriptedPrompter script;
    // The expected text need only occur within the question: "Rewrite?" matches "File exists.
    // Rewrite?".
    script.AnswerMessage(MessageAnswer::No, "Rewrite?")
        .AnswerDialog<TimeData>("CImageTimeDialog",
                                [](TimeData& d) {
                                    // Builds on the caller's value, so 98 turning into 99 shows
                                    // that the handler works on the caller's own object.
                                    d.year = d.year + 1;
                                    return true;
                                })
        .AnswerMessage(MessageAnswer::Ok, "", 2)
        .CancelDialog("CPartLoadDialog");
    ScopedPrompter use(script);

    EXPECT_EQ(ShowMessage("File exists. Rewrite?", MessageButtons::YesNo, MessageIcon::Question),
              MessageAnswer::No);
    TimeData t;
    t.year = 98;
    EXPECT_TRUE(CurrentPrompter().RunDialog("CImageTimeDialog", t));
    EXPECT_EQ(t.year, 99);
    // The step with count 2 answers both this message and the next.
    EXPECT_EQ(ShowMessage("one"), MessageAnswer::Ok);
    EXPECT_EQ(ShowMessage("two"), MessageAnswer::Ok);
    OtherData o;
    EXPECT_FALSE(CurrentPrompter().RunDialog("CPartLoadDialog", o));

    EXPECT_TRUE(script.Done()) << script.Report();
    // One message, one dialog, two messages from the repeated step and one cancelled dialog make
    // 5.
    ASSERT_EQ(script.Asked().size(), 5u);
    EXPECT_EQ(script.Asked()[0].text, "File exists. Rewrite?");
    EXPECT_EQ(script.Asked()[0].caption, "orvela");
    EXPECT_EQ(script.Asked()[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(script.Asked()[0].icon, MessageIcon::Question);
    EXPECT_TRUE(script.Asked()[1].isDialog);
    EXPECT_EQ(script.Asked()[1].dialog, "CImageTimeDialog");
}

TEST(ScriptedPrompter, UnscriptedQuestionsFailEvenWhenSwallowed)
{
    struct Case {
        const char* what;
        // Plain function pointers: the lambdas below can capture nothing, so each ask reaches the
        // script through the current prompter.
        void (*setup)(ScriptedPrompter&);
        void (*ask)();
    } cases[] = {
        {"empty script", [](ScriptedPrompter&) {}, [] { AskSwallowing("Delete?"); }},
        {"text does not match", [](ScriptedPrompter& s) { s.AnswerMessage(MessageAnswer::Yes, "Save?"); },
         [] { AskSwallowing("Delete?"); }},
        {"message where a dialog is due", [](ScriptedPrompter& s) { s.CancelDialog("CImageTimeDialog"); },
         [] { AskSwallowing("Delete?"); }},
        {"other dialog",
         [](ScriptedPrompter& s) { s.CancelDialog("CImageTimeDialog"); },
         [] {
             TimeData d;
             try {
                 CurrentPrompter().RunDialog("CPartLoadDialog", d);
             } catch (...) {
             }
         }},
        {"dialog data of another type",
         [](ScriptedPrompter& s) { s.AnswerDialog<TimeData>("CImageTimeDialog", [](TimeData&) { return true; }); },
         [] {
             OtherData d;
             try {
                 CurrentPrompter().RunDialog("CImageTimeDialog", d);
             } catch (...) {
             }
         }},
    };
    for (const auto& c : cases) {
        ScriptedPrompter script;
        c.setup(script);
        std::vector<std::string> hooked;
        script.OnFailure([&](const std::string& f) { hooked.push_back(f); });
        {
            ScopedPrompter use(script);
            c.ask();
        }
        // Holds for the empty script too, which has no step left over: a failure alone keeps a
        // script from being done.
        EXPECT_FALSE(script.Done()) << c.what;
        EXPECT_EQ(script.Failures().size(), 1u) << c.what;
        EXPECT_EQ(hooked, script.Failures()) << c.what;
        EXPECT_NE(script.Report().find("unscripted"), std::string::npos) << c.what;
    }
}

TEST(ScriptedPrompter, UnusedStepsAreReportedAndPreviousPrompterComesBack)
{
    Prompter* before = &CurrentPrompter();
    ScriptedPrompter script;
    script.AnswerMessage(MessageAnswer::Yes, "Rewrite?").CancelDialog("CPartLoadDialog");
    {
        ScopedPrompter use(script);
        EXPECT_EQ(&CurrentPrompter(), &script);
        // "x" does not contain "Rewrite?", so this throws and uses up no step; both are still
        // pending below.
        EXPECT_THROW(CurrentPrompter().Message("x", "c", MessageButtons::Ok, MessageIcon::None),
                     UnscriptedPrompt);
    }
    EXPECT_EQ(&CurrentPrompter(), before);
    EXPECT_EQ(script.Pending(), 2u);
    const std::string report = script.Report();
    EXPECT_NE(report.find("Rewrite?"), std::string::npos) << report;
    EXPECT_NE(report.find("CPartLoadDialog"), std::string::npos) << report;
}
