// rubifex: the catalogue downloader. orvela starts it on its DataFolder and
// waits while the window "Stars downloader" exists; the program asks the
// catalogue service once for every line of strsfi.txt, writes the stars into
// vyb3.bin and ends by itself.
//
//   rubifex [--batch] [folder]
//   rubifex --help
//
// With --batch there is no window and no display is needed: the status and
// the stars written go to the standard output. Exit codes: 0 every request
// served, 1 a failure (its message names it), 2 cancelled.
#include "downloader/BatchFace.h"
#include "downloader/dialogs/RubifexDialog.h"
#include "platform/ui/Application.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Arguments {
    bool batch = false;
    bool help = false;
    std::string folder;
};

Arguments ReadArguments(int argc, char** argv)
{
    Arguments args;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--batch") == 0)
            args.batch = true;
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            args.help = true;
        else
            break;
    }
    if (i < argc)
        args.folder = argv[i];
    return args;
}

// Printed without a window, so that it works where no display is.
constexpr const char* kUsage =
    "Использование: rubifex [--batch] [папка]\n"
    "  папка    папка обмена: strsfi.txt читается из неё, br.html и vyb3.bin\n"
    "           пишутся в неё; к папке без '/' в конце '/' добавляется;\n"
    "           без папки берётся папка самой программы rubifex\n"
    "  --batch  без окна: состояние и число записанных звёзд идут в\n"
    "           стандартный вывод, ошибки в стандартный поток ошибок\n"
    "  --help   эта справка\n"
    "Коды выхода: 0 все запросы выполнены, 1 ошибка, 2 отменено.\n";

void SayDisplayDoesNotOpen(const std::string& display)
{
    std::fprintf(stderr,
                 "rubifex: Не удаётся открыть дисплей (%s); без окна программа работает с ключом --batch: "
                 "rubifex --batch [папка]\n",
                 display.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    using namespace downloader;
    const Arguments args = ReadArguments(argc, argv);
    if (args.help) {
        std::fputs(kUsage, stdout);
        return kExitServed;
    }
    if (!args.batch && !platform::ui::DisplayAvailable(argc, argv)) {
        std::fputs("rubifex: Нет дисплея для окна программы; без окна она работает с ключом --batch: "
                   "rubifex --batch [папка]\n",
                   stderr);
        return kExitFailed;
    }
    const DownloaderSettings settings = LoadDownloaderSettings();
    std::string error;
    std::unique_ptr<AnswerExchange> exchange = CreateHttpExchange(settings, error);
    if (!exchange) {
        std::fprintf(stderr, "rubifex: Сеть не удаётся настроить: %s\n", error.c_str());
        return kExitFailed;
    }
    const std::string folder = ExchangeFolder(args.folder);
    if (args.batch) {
        BatchFace face;
        CRubifexDlg engine(folder, settings, face, std::move(exchange));
        return RunBatch(engine);
    }
    platform::ui::Application app(argc, argv, SayDisplayDoesNotOpen);
    CRubifexDialog dialog;
    CRubifexDlg engine(folder, settings, dialog, std::move(exchange));
    return RunDownloaderDialog(engine, dialog);
}
