// rubifex: the catalogue downloader. orvela starts it on its DataFolder and
// waits while the window "Stars downloader" exists; the program asks the
// catalogue service once for every line of strsfi.txt, writes the stars into
// vyb3.bin and ends by itself.
//
//   rubifex [--batch] [folder]
//
// With --batch there is no window: the status goes to the standard output.
// Exit codes: 0 every request served, 1 a failure (its message names it),
// 2 cancelled.
#include "downloader/BatchFace.h"
#include "downloader/dialogs/RubifexDialog.h"
#include "platform/ui/Application.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Arguments {
    bool batch = false;
    std::string folder;
};

Arguments ReadArguments(int argc, char** argv)
{
    Arguments args;
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--batch") == 0) {
        args.batch = true;
        ++i;
    }
    if (i < argc)
        args.folder = argv[i];
    return args;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace downloader;
    const Arguments args = ReadArguments(argc, argv);
    const DownloaderSettings settings = LoadDownloaderSettings();
    std::string error;
    std::unique_ptr<AnswerExchange> exchange = CreateHttpExchange(settings, error);
    if (!exchange) {
        std::fprintf(stderr, "rubifex: The network cannot be set up: %s\n", error.c_str());
        return kExitFailed;
    }
    const std::string folder = ExchangeFolder(args.folder);
    if (args.batch) {
        BatchFace face;
        CRubifexDlg engine(folder, settings, face, std::move(exchange));
        return RunBatch(engine);
    }
    platform::ui::Application app(argc, argv);
    CRubifexDialog dialog;
    CRubifexDlg engine(folder, settings, dialog, std::move(exchange));
    return RunDownloaderDialog(engine, dialog);
}
