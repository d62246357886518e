#include "platform/ui/Application.h"

#include "platform/ui/EscapedErrors.h"
#include "platform/ui/MessageBoxFace.h"
#include "platform/ui/WaitDialog.h"

#include <QPointer>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::ui {

namespace {

QPointer<QWidget> g_mainView;

} // namespace

bool KeepNumericLocaleC()
{
    const char* now = std::setlocale(LC_NUMERIC, "C");
    return now && std::strcmp(now, "C") == 0;
}

bool DisplayAvailable(int argc, char** argv)
{
    const auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value;
    };
    const bool x11 = named("DISPLAY");
    const bool wayland = named("WAYLAND_DISPLAY");
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platforms = argv[i + 1];
    if (!platforms || !*platforms)
        return x11 || wayland;
    const std::string_view list = platforms;
    for (std::size_t from = 0; from <= list.size();) {
        const std::size_t end = std::min(list.find(';', from), list.size());
        // Options follow the name after a ':' ("xcb:nomousegrab").
        const std::string_view entry = list.substr(from, end - from);
        const std::string_view name = entry.substr(0, entry.find(':'));
        from = end + 1;
        if (name.empty())
            continue;
        if (name == "xcb") {
            if (x11)
                return true;
        } else if (name.substr(0, 7) == "wayland") {
            if (wayland)
                return true;
        } else {
            return true;
        }
    }
    return false;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    KeepNumericLocaleC();
    m_previousPrompter = SetPrompter(&QtPrompter::Instance());
    m_previousFace = SetProgressFaceFactory(WaitDialogFaceFactory());
}

Application::~Application()
{
    SetPrompter(m_previousPrompter);
    SetProgressFaceFactory(std::move(m_previousFace));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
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
