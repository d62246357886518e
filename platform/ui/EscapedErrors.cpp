/*
 * Turns an exception that leaves a handler into a message box and a false return.
 */
#include "platform/ui/EscapedErrors.h"

#include "platform/FileError.h"
#include "platform/Prompter.h"

#include <exception>
#include <new>

namespace platform::ui {

void ReportCurrentException()
{
    // Rethrowing recovers the exception's type. Outside a catch block it would end the program.
    // The std::exception clause stays behind bad_alloc, which it would also catch.
    try {
        throw;
    } catch (const FileError& e) {
        ShowFileError(e);
    } catch (const std::bad_alloc&) {
        ShowMessage("Out of memory.", MessageButtons::Ok, MessageIcon::Stop);
    } catch (const std::exception& e) {
        ShowMessage(e.what(), MessageButtons::Ok, MessageIcon::Stop);
    } catch (...) {
        ShowMessage("Unexpected error.", MessageButtons::Ok, MessageIcon::Stop);
    }
}

bool RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}

} // namespace platform::ui
