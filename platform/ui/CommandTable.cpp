/*
 * Looks up command entries by id and routes a command along the chain of tables. Execute first
 * asks Query, which runs the update handler, so the state is fresh at each execution; a disabled
 * command stops there.
 */
#include "platform/ui/CommandTable.h"

#include "platform/ui/EscapedErrors.h"

namespace platform::ui {

const CommandHandler* CommandTable::FindHandler(unsigned id) const
{
    auto it = m_handlers.find(id);
    // An entry holding an empty function counts as none, so the search goes on to the next table.
    return it == m_handlers.end() || !it->second ? nullptr : &it->second;
}

const UpdateHandler* CommandTable::FindUpdate(unsigned id) const
{
    auto it = m_updates.find(id);
    return it == m_updates.end() || !it->second ? nullptr : &it->second;
}

CommandState CommandRouter::Query(unsigned id) const
{
    CmdUI ui(id);
    for (const CommandTable* table : m_chain) {
        if (const UpdateHandler* update = table->FindUpdate(id)) {
            UpdateHandler run = *update;
            run(ui);
            break;
        }
    }
    CommandState state;
    // Only an explicit Enable decides here; an update handler that sets just the check mark leaves
    // the state to the search below.
    if (ui.EnableChanged()) {
        state.enabled = ui.Enabled();
    } else {
        state.enabled = false;
        for (const CommandTable* table : m_chain)
            if (table->FindHandler(id)) {
                state.enabled = true;
                break;
            }
    }
    state.checkChanged = ui.CheckChanged();
    state.checked = ui.Checked();
    return state;
}

bool CommandRouter::Execute(unsigned id) const
{
    if (!Query(id).enabled)
        return false;
    for (const CommandTable* table : m_chain) {
        const CommandHandler* found = table->FindHandler(id);
        if (!found)
            continue;
        // A copy: the handler may change the table while it runs.
        CommandHandler handler = *found;
        RunGuarded(handler);
        return true;
    }
    return false;
}

} // namespace platform::ui
