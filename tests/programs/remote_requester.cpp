// A requester of remote identifications, as another program on the computer
// runs it: it registers its own window, sends or posts the request to the
// window "Orvela" and waits there for the completion.
//   remote_requester send|post <own window title> <wait ms>
// Exit code: the number of completions received within the wait; 10 when
// "Orvela" is not found, 11 when the request was not taken, 12 bad arguments.
#include "platform/ProgramWindows.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr std::uint32_t kRemoteIdentify = 0xBB5;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 12;
    const std::string mode = argv[1];
    platform::ProgramWindowEndpoint answers(argv[2]);
    const auto wait = std::chrono::milliseconds(std::atoi(argv[3]));
    if (!answers.Valid() || (mode != "send" && mode != "post"))
        return 12;
    const auto relay = platform::FindProgramWindow("Orvela");
    if (!relay)
        return 10;
    if (mode == "post" ? !platform::PostProgramMessage(*relay, kRemoteIdentify, 0, 0)
                       : platform::SendProgramMessage(*relay, kRemoteIdentify, 0, 0) != std::optional<std::int64_t>(0))
        return 11;

    int completions = 0;
    const auto start = std::chrono::steady_clock::now();
    auto until = start + wait;
    while (std::chrono::steady_clock::now() < until) {
        platform::IncomingWindowMessage m;
        while (answers.Accept(m)) {
            if (m.Record().message != kRemoteIdentify || m.Record().sent)
                return 13;
            // A second completion would come soon after the first.
            if (completions++ == 0)
                until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return completions;
}
