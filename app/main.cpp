// orvela: the interactive workbench.
#include "app/OrvelaApp.h"
#include "platform/Folders.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileDialogs.h"

#include <cstdio>
#include <string>

namespace {

void SayDisplayDoesNotOpen(const std::string& display)
{
    std::fprintf(stderr,
                 "orvela: Не удаётся открыть дисплей (%s); запустите программу в графическом сеансе, "
                 "где этот дисплей работает\n",
                 display.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // Tested before Application is built, so a missing display ends in a message on stderr and
    // exit code 1.
    if (!platform::ui::DisplayAvailable(argc, argv)) {
        std::fputs("orvela: Нет дисплея для окна программы; запустите её в графическом сеансе "
                   "(с заданной переменной DISPLAY или WAYLAND_DISPLAY)\n",
                   stderr);
        return 1;
    }
    platform::ui::Application application(argc, argv, SayDisplayDoesNotOpen);
    platform::ui::InstallQtFileChooser();
    // Declared after application and so destroyed before it: the app object never outlives the
    // toolkit object.
    CorvelaApp app;
    const std::string commandLineFile = argc > 1 ? argv[1] : "";
    // A failed InitInstance ends the program before the event loop starts; otherwise the loop's
    // result is the exit code.
    if (!app.InitInstance(platform::ExecutableFolder(), commandLineFile))
        return 1;
    return application.exec();
}
