// orvela: the interactive workbench.
#include "app/OrvelaApp.h"
#include "platform/Folders.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileDialogs.h"

int main(int argc, char** argv)
{
    platform::ui::Application application(argc, argv);
    platform::ui::InstallQtFileChooser();
    CorvelaApp app;
    const std::string commandLineFile = argc > 1 ? argv[1] : "";
    if (!app.InitInstance(platform::ExecutableFolder(), commandLineFile))
        return 1;
    return application.exec();
}
