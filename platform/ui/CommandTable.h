#pragma once
// Commands by numeric id. Each command target (view, document, main frame,
// application) keeps a table of command handlers and update handlers; a
// router asks the targets in its order. The update handler of a command sets
// its enabled state and check mark; it runs when a menu opens, at idle for
// the toolbar buttons and before every execution, and a command it disables
// is not executed, whatever asked for it (menu, button, key or a direct call).
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::ui {

// What an update handler sets for one command.
class CmdUI {
public:
    explicit CmdUI(unsigned id) : m_id(id) {}
    unsigned Id() const { return m_id; }

    void Enable(bool enable = true)
    {
        m_enabled = enable;
        m_enableChanged = true;
    }
    // 0 clears the check mark, anything else sets it.
    void SetCheck(int check = 1)
    {
        m_checked = check != 0;
        m_checkChanged = true;
    }

    bool Enabled() const { return m_enabled; }
    bool EnableChanged() const { return m_enableChanged; }
    bool Checked() const { return m_checked; }
    // Whether the handler set the check mark; when it did not, the mark keeps
    // whatever it showed before.
    bool CheckChanged() const { return m_checkChanged; }

private:
    unsigned m_id;
    bool m_enabled = true;
    bool m_enableChanged = false;
    bool m_checked = false;
    bool m_checkChanged = false;
};

using CommandHandler = std::function<void()>;
using UpdateHandler = std::function<void(CmdUI&)>;

// The command table of one command target.
class CommandTable {
public:
    // Sets the handler of command id (replacing an earlier one).
    void On(unsigned id, CommandHandler handler) { m_handlers[id] = std::move(handler); }
    // Sets the update handler of command id.
    void OnUpdate(unsigned id, UpdateHandler update) { m_updates[id] = std::move(update); }

    const CommandHandler* FindHandler(unsigned id) const;
    const UpdateHandler* FindUpdate(unsigned id) const;

private:
    std::map<unsigned, CommandHandler> m_handlers;
    std::map<unsigned, UpdateHandler> m_updates;
};

// The state of a command after its update.
struct CommandState {
    bool enabled = false;
    bool checkChanged = false;
    bool checked = false;
};

// Routes commands through the tables of the command targets in order (the
// first table that has an entry for the id takes it).
class CommandRouter {
public:
    // Replaces the chain; the tables must outlive their use here.
    void SetChain(std::vector<CommandTable*> chain) { m_chain = std::move(chain); }

    // Runs the first update handler of id found along the chain. Without an
    // update handler, or when it does not set the enabled state, the command
    // is enabled exactly when some table has a handler for it.
    CommandState Query(unsigned id) const;

    // Executes command id when Query finds it enabled; returns whether a
    // handler ran. An exception escaping the handler ends the command there
    // and is shown (see EscapedErrors.h): a platform::FileError as the
    // file-error message "<path>: <cause>" with the stop icon.
    bool Execute(unsigned id) const;

private:
    std::vector<CommandTable*> m_chain;
};

} // namespace platform::ui
