#include "platform/ProgramWindows.h"
#include "platform/Processes.h"
#include "FifoGuard.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

// Every test gets a runtime folder of its own, so windows of other runs
// never answer.
class ProgramWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old)
            m_saved = old;
        m_hadOld = old != nullptr;
        ::setenv("XDG_RUNTIME_DIR", m_folder.Folder().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadOld)
            ::setenv("XDG_RUNTIME_DIR", m_saved.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // Accepts on endpoint until a message arrives (the sender runs on
    // another thread).
    static IncomingWindowMessage Receive(ProgramWindowEndpoint& endpoint)
    {
        IncomingWindowMessage message;
        for (int i = 0; i < 2000; ++i) {
            if (endpoint.Accept(message))
                return message;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "no message arrived";
        return message;
    }

    testing_support::TempFolder m_folder{"win"};

private:
    std::string m_saved;
    bool m_hadOld = false;
};

} // namespace

TEST_F(ProgramWindowsTest, FolderIsPrivate)
{
    const std::string folder = ProgramWindowFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(ProgramWindowsTest, FindsByExactTitleOrPartLatestFirst)
{
    ProgramWindowEndpoint first("Stars downloader");
    ProgramWindowEndpoint second("m31.fit - orvela");
    ProgramWindowEndpoint third("Stars downloader");
    ASSERT_TRUE(first.Valid() && second.Valid() && third.Valid());

    auto found = FindProgramWindow("Stars downloader");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->socketPath, third.SocketPath());
    first.Activate();
    EXPECT_EQ(FindProgramWindow("Stars downloader")->socketPath, first.SocketPath());

    EXPECT_FALSE(FindProgramWindow("Stars"));          // exact only
    EXPECT_FALSE(FindProgramWindow(""));               // an empty title matches nothing
    ASSERT_TRUE(FindProgramWindowContaining("- orvela"));
    EXPECT_EQ(FindProgramWindowContaining("- orvela")->title, "m31.fit - orvela");

    second.SetTitle("m32.fit - orvela");
    EXPECT_FALSE(FindProgramWindow("m31.fit - orvela"));
    EXPECT_TRUE(FindProgramWindow("m32.fit - orvela"));
    EXPECT_TRUE(ProgramWindowExists("m32.fit - orvela"));
}

TEST_F(ProgramWindowsTest, RegistrationEndsWithTheEndpoint)
{
    {
        ProgramWindowEndpoint window("kortu");
        EXPECT_TRUE(ProgramWindowExists("kortu"));
    }
    EXPECT_FALSE(ProgramWindowExists("kortu"));
    EXPECT_TRUE(std::filesystem::is_empty(ProgramWindowFolder()));
}

TEST_F(ProgramWindowsTest, StaleEntryOfAGoneProgramIsRemoved)
{
    // A program that ended without cleaning up: its socket file stays but
    // nobody listens.
    const std::string folder = ProgramWindowFolder();
    const std::string socketPath = folder + "/w-999999-0.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    std::ofstream(folder + "/w-999999-0.entry") << "99999999999999999999\nkortu";

    EXPECT_EQ(ListProgramWindows().size(), 1u);
    EXPECT_FALSE(FindProgramWindow("kortu"));
    EXPECT_TRUE(ListProgramWindows().empty());
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(ProgramWindowsTest, PostedAndSentMessagesArriveWhole)
{
    ProgramWindowEndpoint window("Orvela");
    const ProgramWindowHandle handle = *FindProgramWindow("Orvela");

    ASSERT_TRUE(PostProgramMessage(handle, 0x4B8, -5, 1LL << 40));
    IncomingWindowMessage posted = Receive(window);
    EXPECT_EQ(posted.Record().message, 0x4B8u);
    EXPECT_EQ(posted.Record().wParam, -5);
    EXPECT_EQ(posted.Record().lParam, 1LL << 40);
    EXPECT_FALSE(posted.Record().sent);

    const std::string text("M 31 \0 field", 12);
    auto reply = std::async(std::launch::async, [&] { return SendProgramMessage(handle, 0xBB5, 7, 8, text); });
    IncomingWindowMessage sent = Receive(window);
    EXPECT_TRUE(sent.Record().sent);
    EXPECT_EQ(sent.Record().payload, text);
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout); // still waiting
    sent.Reply(-3);
    EXPECT_EQ(reply.get(), std::optional<std::int64_t>(-3));

    // A message dropped without an answer still releases its sender.
    auto unanswered = std::async(std::launch::async, [&] { return SendProgramMessage(handle, 1, 0, 0); });
    { IncomingWindowMessage dropped = Receive(window); }
    EXPECT_EQ(unanswered.get(), std::optional<std::int64_t>(0));
}

TEST_F(ProgramWindowsTest, BrokenRecordsAreSkippedAndGoneWindowsRefuse)
{
    ProgramWindowEndpoint window("Orvela");
    const ProgramWindowHandle handle = *FindProgramWindow("Orvela");

    // Garbage, then a record claiming a huge payload, then a good post.
    for (const std::string& bytes : {std::string("hello"), std::string("OVW1\1\0\0\0" + std::string(17, '\0') +
                                                                        std::string("\xff\xff\xff\x7f", 4))}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", handle.socketPath.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    ASSERT_TRUE(PostProgramMessage(handle, 42, 1, 2));
    IncomingWindowMessage message = Receive(window);
    EXPECT_EQ(message.Record().message, 42u);
    IncomingWindowMessage none;
    EXPECT_FALSE(window.Accept(none));

    const ProgramWindowHandle gone{"nobody", ProgramWindowFolder() + "/w-1-1.sock"};
    EXPECT_FALSE(PostProgramMessage(gone, 1, 0, 0));
    EXPECT_FALSE(SendProgramMessage(gone, 1, 0, 0));
}

// A FIFO where an entry or a temporary of one would be (a program's leftover,
// anything the user put there) neither holds a lookup nor a registration:
// both go on at once, and the window is found.
TEST_F(ProgramWindowsTest, AFifoAmongTheEntriesHoldsNothing)
{
    const std::string folder = ProgramWindowFolder();
    // The entry's socket is there, so the entry is read and not dropped.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder + "/w-999999-0.sock").c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    testing_support::FifoGuard entry(folder + "/w-999999-0.entry");

    ProgramWindowEndpoint first("Orvela");
    ASSERT_TRUE(first.Valid());
    const auto orvela = FindProgramWindow("Orvela");
    EXPECT_TRUE(orvela && orvela->socketPath == first.SocketPath());
    EXPECT_FALSE(entry.Rescued()) << "a lookup waited for the FIFO among the entries";
    // The next endpoint of this process writes its entry through the
    // temporary beside its socket, numbered one past this one's.
    const std::string firstBase = first.SocketPath().substr(0, first.SocketPath().size() - 5);
    const std::size_t dash = firstBase.rfind('-');
    const std::string nextBase =
        firstBase.substr(0, dash + 1) + std::to_string(std::stoul(firstBase.substr(dash + 1)) + 1);
    testing_support::FifoGuard temporary(nextBase + ".tmp");
    // A writer let go by the watchdog would meet a FIFO without a reader.
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    ProgramWindowEndpoint downloader("Stars downloader");
    std::signal(SIGPIPE, oldPipe);
    ASSERT_TRUE(downloader.Valid());
    ASSERT_EQ(downloader.SocketPath(), nextBase + ".sock");
    EXPECT_FALSE(temporary.Rescued()) << "the registration waited for the FIFO at its temporary";

    const auto found = FindProgramWindow("Stars downloader");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->socketPath, downloader.SocketPath());
    ::close(listener);
}
