#include "platform/MappedFile.h"

#include <csetjmp>
#include <csignal>
#include <mutex>
#include <sys/mman.h>

namespace platform {

namespace {

// The jump out of the ReadMapped under way on this thread, null outside one.
thread_local sigjmp_buf* t_readMapped = nullptr;
struct sigaction g_previousBusHandler {};

// A fault of an access within ReadMapped ends the read there; any other
// SIGBUS (one sent by a process, one outside a read) goes on as it would have
// without this handler.
void OnBusError(int signal, siginfo_t* info, void* context)
{
    if (sigjmp_buf* jump = t_readMapped; jump && info && info->si_code > 0)
        siglongjmp(*jump, 1);
    if (g_previousBusHandler.sa_flags & SA_SIGINFO) {
        g_previousBusHandler.sa_sigaction(signal, info, context);
    } else if (g_previousBusHandler.sa_handler != SIG_DFL && g_previousBusHandler.sa_handler != SIG_IGN) {
        g_previousBusHandler.sa_handler(signal);
    } else {
        // The faulting access is made again on return and ends the program
        // as the system would have.
        ::signal(SIGBUS, SIG_DFL);
    }
}

void InstallBusHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // SIGBUS is left unblocked in the handler, so that the jump out of
        // it needs no saved signal mask (saving one costs a system call at
        // every read).
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previousBusHandler);
    });
}

} // namespace

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(const_cast<char*>(m_data), m_size);
}

bool MappedFile::Map(const File& file, FileIdentity& identity)
{
    if (m_data)
        return false;
    if (!IdentifyOpenFile(file, identity) || identity.length <= 0)
        return false;
    const auto size = static_cast<std::size_t>(identity.length);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.m_fd, 0);
    if (data == MAP_FAILED)
        return false;
    m_data = static_cast<const char*>(data);
    m_size = size;
    return true;
}

bool ReadMapped(void (*read)(void* context), void* context)
{
    InstallBusHandler();
    sigjmp_buf jump;
    sigjmp_buf* const outer = t_readMapped;
    if (sigsetjmp(jump, 0) != 0) {
        t_readMapped = outer;
        return false;
    }
    t_readMapped = &jump;
    // A read that throws must not leave its jump behind: a later fault would
    // land in a frame that is gone.
    try {
        read(context);
    } catch (...) {
        t_readMapped = outer;
        throw;
    }
    t_readMapped = outer;
    return true;
}

} // namespace platform
