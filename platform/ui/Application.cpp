/*
 * Starts the Qt application under a message watch and tells beforehand whether there is a display
 * to start on. The base initializer of the constructor calls WatchStart, so the message handler is
 * in place while QApplication is made; EndStartWatch then takes it out and replays what was held.
 * g_start carries the state between these steps. DisplayAvailable and DisplayName both take the
 * platforms from NamedPlatforms. Once the program runs, each event passes through notify, where
 * RunGuarded wraps Qt's delivery.
 */
#include "platform/ui/Application.h"

#include "platform/ui/EscapedErrors.h"
#include "platform/ui/MessageBoxFace.h"
#include "platform/ui/WaitDialog.h"

#include <QPointer>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

namespace {

// A QPointer turns null when the view is destroyed, so MainView never returns a dangling pointer.
QPointer<QWidget> g_mainView;

} // namespace

bool KeepNumericLocaleC()
{
    // setlocale returns the name now in force, or null on failure, so both are tested.
    const char* now = std::setlocale(LC_NUMERIC, "C");
    return now && std::strcmp(now, "C") == 0;
}

namespace {

const char* Variable(const char* name)
{
    // A variable set to the empty text counts as unset.
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The platforms Qt tries in turn: named by "-platform name" in argv, else by
// QT_QPA_PLATFORM (a ';'-separated list), without their options
// ("xcb:nomousegrab"). Nothing when none is named.
std::optional<std::vector<std::string>> NamedPlatforms(int argc, char** argv)
{
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    // There is no early exit, so the last -platform wins; one with no value after it is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platforms = argv[i + 1];
    if (!platforms || !*platforms)
        return std::nullopt;
    std::vector<std::string> names;
    const std::string_view list = platforms;
    // For "xcb:nomousegrab;wayland" the first end is 15, which gives the name "xcb" and moves from
    // to 16; the second find returns npos, cut to the size 23, which gives "wayland" and ends the
    // loop.
    for (std::size_t from = 0; from < list.size();) {
        const std::size_t end = std::min(list.find(';', from), list.size());
        const std::string_view entry = list.substr(from, end - from);
        const std::string_view name = entry.substr(0, entry.find(':'));
        from = end + 1;
        if (!name.empty())
            names.emplace_back(name);
    }
    return names;
}

bool IsWayland(const std::string& platform)
{
    return platform.compare(0, 7, "wayland") == 0;
}

// The start of the platform plug-in, watched for its failure: Qt ends it by
// a fatal message, which becomes the program's report and exit code 1.
struct HeldMessage {
    QtMsgType type;
    // Copies of the context's strings, whose pointers need not outlive the handler call.
    std::string file, function, category;
    int line;
    QString text;
};

struct StartWatch {
    DisplayFailureReport report = nullptr;
    std::string display;
    // Qt's fatal warnings end the program right after the message; those
    // are let through so that their text is not lost.
    bool passThrough = false;
    QtMessageHandler previous = nullptr;
    std::mutex mutex;
    std::vector<HeldMessage> held;
};

StartWatch g_start;

void WatchStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Tested before passThrough, so a fatal message leads to the report in either mode; its own
    // text and the held messages are not printed.
    if (type == QtFatalMsg) {
        g_start.report(g_start.display);
        // Qt's half-made application is not torn down: nothing of it is kept.
        std::_Exit(1);
    }
    if (g_start.passThrough) {
        if (g_start.previous)
            g_start.previous(type, context, text);
        return;
    }
    const auto copy = [](const char* s) { return std::string(s ? s : ""); };
    std::lock_guard<std::mutex> lock(g_start.mutex);
    g_start.held.push_back({type, copy(context.file), copy(context.function), copy(context.category),
                            context.line, text});
}

// Installed while QApplication is made: called for its argc, before it.
int& WatchStart(int& argc, char** argv, DisplayFailureReport report)
{
    if (report) {
        // The handler reads these fields, so they are filled before it is installed. DisplayName
        // has to see argv before QApplication takes out the options it knows.
        g_start.report = report;
        g_start.display = DisplayName(argc, argv);
        g_start.passThrough = qEnvironmentVariableIsSet("QT_FATAL_WARNINGS") ||
                              qEnvironmentVariableIsSet("QT_FATAL_CRITICALS");
        g_start.previous = qInstallMessageHandler(WatchStartMessage);
    }
    return argc;
}

// The start has succeeded: Qt's messages go where they went before, the held
// ones first.
void EndStartWatch()
{
    if (!g_start.report)
        return;
    qInstallMessageHandler(g_start.previous);
    g_start.report = nullptr;
    // Swapped out under the lock and sent without it; the local vector keeps alive the strings
    // that each context points to.
    std::vector<HeldMessage> held;
    {
        std::lock_guard<std::mutex> lock(g_start.mutex);
        held.swap(g_start.held);
    }
    for (const HeldMessage& m : held) {
        const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                         m.function.empty() ? nullptr : m.function.c_str(),
                                         m.category.empty() ? nullptr : m.category.c_str());
        qt_message_output(m.type, context, m.text);
    }
}

} // namespace

bool DisplayAvailable(int argc, char** argv)
{
    const bool x11 = Variable("DISPLAY");
    const bool wayland = Variable("WAYLAND_DISPLAY");
    const std::optional<std::vector<std::string>> platforms = NamedPlatforms(argc, argv);
    if (!platforms)
        return x11 || wayland;
    // One platform that can start is enough: for "wayland;xcb" with only DISPLAY set, wayland is
    // passed over and xcb gives true.
    for (const std::string& name : *platforms) {
        if (name == "xcb") {
            if (x11)
                return true;
        } else if (IsWayland(name)) {
            if (wayland)
                return true;
        } else {
            return true;
        }
    }
    return false;
}

std::string DisplayName(int argc, char** argv)
{
    std::string out;
    // Leaves out a part already in the text: "wayland;wayland-egl" gives WAYLAND_DISPLAY once.
    const auto add = [&out](const std::string& part) {
        if (out.find(part) == std::string::npos)
            out += (out.empty() ? "" : ", ") + part;
    };
    const auto variable = [](const char* name) {
        const char* value = Variable(name);
        return std::string(name) + "=" + (value ? value : "");
    };
    const std::optional<std::vector<std::string>> platforms = NamedPlatforms(argc, argv);
    for (const std::string& name : platforms.value_or(std::vector<std::string>())) {
        if (name == "xcb")
            add(variable("DISPLAY"));
        else if (IsWayland(name))
            add(variable("WAYLAND_DISPLAY"));
        else
            add("графическая платформа " + name);
    }
    // With neither variable set this gives "DISPLAY=", so the result is never empty.
    if (out.empty()) {
        if (Variable("DISPLAY") || !Variable("WAYLAND_DISPLAY"))
            add(variable("DISPLAY"));
        if (Variable("WAYLAND_DISPLAY"))
            add(variable("WAYLAND_DISPLAY"));
    }
    return out;
}

Application::Application(int& argc, char** argv, DisplayFailureReport report)
    : QApplication(WatchStart(argc, argv, report), argv)
{
    EndStartWatch();
    KeepNumericLocaleC();
    m_previousPrompter = SetPrompter(&QtPrompter::Instance());
    m_previousFace = SetProgressFaceFactory(WaitDialogFaceFactory());
}

Application::~Application()
{
    // Runs before the QApplication base is destroyed, so the Qt faces are replaced while Qt still
    // exists.
    SetPrompter(m_previousPrompter);
    SetProgressFaceFactory(std::move(m_previousFace));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
    // result stays false when an exception cuts the delivery short.
    RunGuarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

void SetMainView(QWidget* view)
{
    g_mainView = view;
}

QWidget* MainView()
{
    return g_mainView.data();
}

} // namespace platform::ui
