/*
 * Plays back a script of expected prompts and keeps a log of what was really asked. The Answer and
 * Cancel calls append steps to m_script, and m_next marks the step due now; steps before it are
 * used up. A message or dialog is first logged in m_asked, then held against the step due, and a
 * mismatch goes to Fail, which throws and leaves m_next where it was. Pending and Report read from
 * m_next to the end, so they are meant for after the run.
 */
#include "platform/ScriptedPrompter.h"

namespace platform {

namespace {

const char* AnswerName(MessageAnswer a)
{
    switch (a) {
    case MessageAnswer::Ok: return "Ok";
    case MessageAnswer::Cancel: return "Cancel";
    case MessageAnswer::Yes: return "Yes";
    case MessageAnswer::No: return "No";
    case MessageAnswer::Retry: return "Retry";
    }
    return "?";
}

} // namespace

ScriptedPrompter& ScriptedPrompter::AnswerMessage(MessageAnswer answer, std::string textPart,
                                                  std::size_t times)
{
    // Zero times adds no step: MessageNaming counts down before it tests for zero, so an unsigned
    // 0 would wrap round and the step would never end.
    Step s;
    s.answer = answer;
    s.textPart = std::move(textPart);
    s.times = times;
    if (s.times > 0)
        m_script.push_back(std::move(s));
    return *this;
}

ScriptedPrompter& ScriptedPrompter::AnswerDialog(std::string name, std::function<bool(PromptData&)> fill)
{
    Step s;
    s.isDialog = true;
    s.dialog = std::move(name);
    s.fill = std::move(fill);
    m_script.push_back(std::move(s));
    return *this;
}

ScriptedPrompter& ScriptedPrompter::CancelDialog(std::string name)
{
    // The step is used up like an answered one; only the false result tells the caller of Cancel.
    return AnswerDialog(std::move(name), [](PromptData&) { return false; });
}

std::size_t ScriptedPrompter::Pending() const
{
    // A dialog step keeps the default times of 1. A message step with times 3, answered once, and
    // a dialog after it give 2 + 1 = 3.
    std::size_t n = 0;
    for (std::size_t i = m_next; i < m_script.size(); ++i)
        n += m_script[i].times;
    return n;
}

std::string ScriptedPrompter::Report() const
{
    std::string out;
    for (const auto& f : m_failures)
        out += "unscripted: " + f + "\n";
    // One line for a step, however many of its answers are left.
    for (std::size_t i = m_next; i < m_script.size(); ++i) {
        const Step& s = m_script[i];
        if (s.isDialog)
            out += "never asked: dialog \"" + s.dialog + "\"\n";
        else
            out += "never asked: message containing \"" + s.textPart + "\" (answer " +
                   AnswerName(s.answer) + ")\n";
    }
    return out;
}

void ScriptedPrompter::Fail(const std::string& what)
{
    // Recorded before the hook runs, so the failure is kept even if the hook throws an exception
    // of its own.
    m_failures.push_back(what);
    if (m_onFailure)
        m_onFailure(what);
    throw UnscriptedPrompt(what);
}

MessageAnswer ScriptedPrompter::Message(const std::string& text, const std::string& caption,
                                        MessageButtons buttons, MessageIcon icon)
{
    return MessageNaming(text, caption, buttons, icon, {});
}

MessageAnswer ScriptedPrompter::MessageNaming(const std::string& text, const std::string& caption,
                                              MessageButtons buttons, MessageIcon icon, const MessageFacts& facts)
{
    Question q;
    q.text = text;
    q.caption = caption;
    q.buttons = buttons;
    q.icon = icon;
    q.facts = facts;
    m_asked.push_back(q);
    if (m_next >= m_script.size())
        Fail("message \"" + text + "\" after the end of the script");
    Step& s = m_script[m_next];
    if (s.isDialog)
        Fail("message \"" + text + "\" where dialog \"" + s.dialog + "\" was expected");
    if (text.find(s.textPart) == std::string::npos)
        Fail("message \"" + text + "\" where one containing \"" + s.textPart + "\" was expected");
    // Copied out before the step is counted down. With times 2 the first message leaves 1 and the
    // step stays due; the second leaves 0 and moves the script on.
    const MessageAnswer answer = s.answer;
    if (--s.times == 0)
        ++m_next;
    return answer;
}

bool ScriptedPrompter::RunDialog(const std::string& name, PromptData& data)
{
    Question q;
    q.isDialog = true;
    q.dialog = name;
    m_asked.push_back(q);
    if (m_next >= m_script.size())
        Fail("dialog \"" + name + "\" after the end of the script");
    Step& s = m_script[m_next];
    if (!s.isDialog)
        Fail("dialog \"" + name + "\" where a message containing \"" + s.textPart + "\" was expected");
    if (s.dialog != name)
        Fail("dialog \"" + name + "\" where dialog \"" + s.dialog + "\" was expected");
    // Moved on before fill runs, so a prompt raised inside fill meets the next step and not this
    // one again.
    ++m_next;
    try {
        return s.fill(data);
    } catch (const UnscriptedPrompt& e) {
        // The typed AnswerDialog throws straight from its wrapper when the data has another type;
        // passing the text through Fail gets it into m_failures and to the hook as well.
        Fail(e.what());
    }
}

} // namespace platform
