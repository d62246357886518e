// The user's words for files that could not be written: the program's own
// files by what they hold, what a failed save kept, what to free or change,
// and a work's failures held and told once, with what was not done.
#include "platform/FailureMessages.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/ScriptedPrompter.h"
#include "platform/SystemErrors.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepRecord.h"

#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/File.h"
#include "platform/IoSeam.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using platform::FileError;
using testing_support::TempFolder;

// The texts of every box shown, one after another, "\n-----\n" between.
class BoxTexts : public platform::Prompter {
public:
    std::vector<std::string> texts;
    platform::MessageAnswer Message(const std::string& text, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        texts.push_back(text);
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string&, platform::PromptData&) override { return false; }
    std::string Joined() const
    {
        std::string all;
        for (const std::string& text : texts)
            all += (all.empty() ? "" : "\n-----\n") + text;
        return all;
    }
};

class DataFolderScope {
public:
    explicit DataFolderScope(const std::string& folder) { platform::SetDataFolder(folder); }
    ~DataFolderScope() { platform::SetDataFolder(m_previous); }

private:
    std::string m_previous = platform::DataFolder();
};

FileError Error(const std::string& path, int error, FileError::Save save = FileError::Save::None)
{
    return FileError(path, error, save);
}

// A save of the program's own files that finds the disc full is told by
// what the file holds, with what was kept (the earlier file, or none made)
// and what to free; a file of the user's keeps the standard "<path>:
// <cause>", now wholly in the program's words.
TEST(FailureMessages, OwnFilesSavedOnAFullDiscAreToldByWhatTheyHold)
{
    TempFolder folder("messages");
    const std::string data = folder.MakeFolder("data") + "/";
    const struct {
        const char* name;
        bool earlier;
        std::string told; // "<data>" stands for the data folder
    } rows[] = {
        {"orvela.prp", true,
         "Не удаётся записать настройки программы в файл <data>orvela.prp: нет места на диске.\r\nПрежний файл "
         "остался без изменений.\r\nОсвободите место на диске, где лежит папка <data>."},
        {"dlg1.prp", true,
         "Не удаётся записать последний запрос к каталогу в файл <data>dlg1.prp: нет места на диске.\r\nПрежний файл "
         "остался без изменений.\r\nОсвободите место на диске, где лежит папка <data>."},
        {"strsfi.txt", false,
         "Не удаётся записать запрос звёзд поля для программы загрузки rubifex в файл <data>strsfi.txt: нет места на "
         "диске.\r\nФайл не создан.\r\nОсвободите место на диске, где лежит папка <data>."},
        {"phw.bin", true,
         "Не удаётся записать размер последнего открытого снимка в файл <data>phw.bin: нет места на диске.\r\n"
         "Прежний файл остался без изменений.\r\nОсвободите место на диске, где лежит папка <data>."},
        {"notes.txt", true, "<data>notes.txt: нет места на диске; прежний файл оставлен без изменений"},
    };
    const std::optional<std::string> report = testing_support::ReportOfChild(
        [&] {
            return testing_support::MountFullDisc(data, [&] {
                for (const auto& row : rows)
                    if (row.earlier)
                        folder.Write(std::string("data/") + row.name, "earlier");
            });
        },
        [&] {
            DataFolderScope scope(data);
            BoxTexts boxes;
            platform::ScopedPrompter use(boxes);
            for (const auto& row : rows) {
                try {
                    platform::ReplaceFileAtomically(data + row.name, std::string(8192, 'n'));
                    boxes.texts.push_back(std::string(row.name) + " was saved");
                } catch (const FileError& error) {
                    platform::ShowFileError(error);
                }
                if (row.earlier && testing_support::Slurp(data + row.name) != "earlier")
                    boxes.texts.push_back(std::string(row.name) + " changed");
            }
            return boxes.Joined();
        });
    if (!report)
        GTEST_SKIP() << "no disc of its own can be mounted here (needs root)";
    std::string expected;
    for (const auto& row : rows) {
        std::string told = row.told;
        for (std::size_t at; (at = told.find("<data>")) != std::string::npos;)
            told.replace(at, 6, data);
        expected += (expected.empty() ? "" : "\n-----\n") + told;
    }
    EXPECT_EQ(*report, expected);
}

// What the user may free or change, by the cause, naming the folder.
TEST(FailureMessages, TheRemedyNamesTheFolderToFreeOrChange)
{
    const struct {
        std::string path;
        int error;
        std::string remedy;
        FileError::Act act = FileError::Act::Write;
    } rows[] = {
        {"/d/a.log", ENOSPC, "Освободите место на диске, где лежит папка /d/."},
        {"/d/steps/", ENOSPC, "Освободите место на диске, где лежит папка /d/steps/."},
        {"/d/a.log", EDQUOT, "Освободите место в пределах своей квоты на диске, где лежит папка /d/."},
        {"/d/a.log", EACCES, "Разрешите себе запись в файл /d/a.log и в папку /d/ (права доступа)."},
        {"/d/steps/", EACCES, "Разрешите себе запись в папку /d/steps/ (права доступа)."},
        {"/d/a.log", EROFS, "Диск с папкой /d/ подключён только для чтения: подключите его для записи."},
        {"/d/steps/", ENOTDIR, "На пути /d/steps/ вместо папки стоит файл: переименуйте или перенесите его."},
        {"/d/vyb3.bin", EISDIR, "На месте файла /d/vyb3.bin стоит папка: переименуйте или перенесите её."},
        {"/d/a.log", EBUSY, "Закройте программу, которая занимает /d/a.log, и повторите."},
        {"/d/a.log", ESTALE, "Подключите заново сетевой диск с папкой /d/ и повторите."},
        // A read asks for what reading needs.
        {"/d/a.log", EACCES, "Разрешите себе чтение файла /d/a.log и доступ к папке /d/ (права доступа).",
         FileError::Act::Read},
        {"/d/steps/", EACCES, "Разрешите себе чтение папки /d/steps/ (права доступа).", FileError::Act::Read},
        {"/d/a.fit", ENOENT, "Проверьте, что файл /d/a.fit есть.", FileError::Act::Read},
        {"/d/a.fit", ENAMETOOLONG, "Укажите вместо /d/a.fit файл с более коротким именем и путём.",
         FileError::Act::Read},
        {"/d/a.log", EIO, "Проверьте диск, где лежит папка /d/.", FileError::Act::Read},
    };
    for (const auto& row : rows) {
        const FileError error =
            row.act == FileError::Act::Read ? FileError(row.path, row.error, row.act) : Error(row.path, row.error);
        EXPECT_EQ(platform::FailureRemedy(error), row.remedy) << row.path << " " << row.error;
    }
}

// A failure to read is told as a read, whatever call met it: the open for
// reading, a read of the open file, and the open of a results file that a
// move holds (which reads it, and may not write it), each refused by the
// system. The whole message says what was not done, "не удаётся
// прочитать", the cause and what to allow for reading.
TEST(FailureMessages, AFailureToReadIsToldAsARead)
{
    TempFolder folder("reads");
    const std::string log = folder.Write("s000.log", "measured\r\n");
    const std::string notDone = "Образец " + folder.Folder() + "s000.vhd не измерен";
    using platform::io::Call;
    const struct {
        const char* what;
        Call refused;
        int error;
        std::function<void()> act;
        std::string remedy;
    } rows[] = {
        {"an open for reading", Call::Open, EACCES, [&] { platform::File file(log, platform::File::Mode::Read); },
         "Разрешите себе чтение файла " + log + " и доступ к папке " + folder.Folder() + " (права доступа)."},
        {"a read", Call::Read, EIO,
         [&] {
             platform::File file(log, platform::File::Mode::Read);
             char byte = 0;
             file.Read(&byte, 1);
         },
         "Проверьте диск, где лежит папка " + folder.Folder() + "."},
        {"a move's hold of the file", Call::Open, EACCES,
         [&] { platform::MoveHeldFile(log, folder.Folder() + "moved.log"); },
         "Разрешите себе чтение файла " + log + " и доступ к папке " + folder.Folder() + " (права доступа)."},
    };
    for (const auto& row : rows) {
        std::string text = "no failure";
        try {
            testing_support::ScopedIoHook refused([&](const platform::io::Event& event) {
                using platform::io::Verdict;
                const bool theLog = event.call != Call::Open || (event.path && log == event.path);
                return event.call == row.refused && theLog ? Verdict{Verdict::Kind::Fail, row.error, 0} : Verdict{};
            });
            row.act();
        } catch (const FileError& failure) {
            text = platform::WriteFailureText(failure, notDone);
        }
        EXPECT_EQ(text, notDone + ": не удаётся прочитать " + log + ": " + platform::SystemErrorText(row.error) +
                            ".\r\n" + row.remedy)
            << row.what;
        EXPECT_EQ(testing_support::Slurp(log), "measured\r\n") << row.what;
    }
}

// A folder that cannot be made because a file stands on its path is told
// by that file, not by the folder that was wanted below it.
TEST(FailureMessages, AFileInTheWayOfAFolderIsNamed)
{
    TempFolder folder("inway");
    folder.Write("results/earlier", "in the way");
    const std::string wanted = folder.Folder() + "results/earlier/2026-12-16_08-30-00/";
    EXPECT_EQ(platform::FailureRemedy(Error(wanted, ENOTDIR)),
              "Вместо папки " + folder.Folder() + "results/earlier стоит файл: переименуйте или перенесите его.");
    EXPECT_EQ(platform::FailureRemedy(Error(wanted + "orvela.log", ENOTDIR)),
              "Вместо папки " + folder.Folder() + "results/earlier стоит файл: переименуйте или перенесите его.");
    // Gone by the time it is told: the folder wanted is named.
    EXPECT_EQ(platform::FailureRemedy(Error(folder.Folder() + "gone/below/", ENOTDIR)),
              "На пути " + folder.Folder() + "gone/below/ вместо папки стоит файл: переименуйте или перенесите его.");
}

// Whatever error number the system gives a file call, the user reads it in
// the program's language with what to do, never the system's English: an
// append that the system refuses, told as a file of a batch is told. Those
// that share their words (EACCES and EPERM, EMFILE and ENFILE) keep their
// own remedies: the number goes with the failure.
TEST(FailureMessages, EveryErrorOfAFileCallIsToldInTheProgramsLanguageWithWhatToDo)
{
    TempFolder folder("errors");
    const std::string log = folder.Write("orvela.log", "earlier\r\n");
    const int errors[] = {EPERM,  ENOENT,    EIO,        ENXIO,        EBADF,     EAGAIN,    ENOMEM,
                          EACCES, EFAULT,    EBUSY,      EEXIST,     EXDEV,        ENODEV,    ENOTDIR,   EISDIR,
                          EINVAL, ENFILE,    EMFILE,     ETXTBSY,    EFBIG,        ENOSPC,    ESPIPE,    EROFS,
                          EMLINK, EPIPE,     EDEADLK,    ENAMETOOLONG, ENOLCK,     ENOSYS,    ENOTEMPTY, ELOOP,
                          ENODATA, EOVERFLOW, EILSEQ,    EOPNOTSUPP, ENOTCONN,     ETIMEDOUT, ECONNREFUSED,
                          ECONNRESET, ECONNABORTED, ENETDOWN, ENETUNREACH, EHOSTDOWN, EHOSTUNREACH, ESTALE,
                          EUCLEAN, EREMOTEIO, EDQUOT, ENOMEDIUM, EMEDIUMTYPE, ECANCELED, ENOKEY,   EBADMSG};
    const std::string notDone = "Снимок " + folder.Folder() + "а.fit не обработан";
    std::vector<std::string> remedies;
    for (const int error : errors) {
        std::string text;
        {
            testing_support::ScopedIoHook refused([error](const platform::io::Event& event) {
                using platform::io::Verdict;
                return event.call == platform::io::Call::Write ? Verdict{Verdict::Kind::Fail, error, 0} : Verdict{};
            });
            try {
                platform::File file(log, platform::File::Mode::Append);
                file.Write("record\r\n");
                ADD_FAILURE() << "written despite " << error;
            } catch (const FileError& failure) {
                text = platform::WriteFailureText(failure, notDone);
                remedies.push_back(platform::FailureRemedy(failure));
            }
        }
        // The names of the folder and files are the only Latin it may hold.
        std::string words = text;
        for (const std::string& name : {log, folder.Folder(), std::string("а.fit")}) {
            for (std::size_t at; (at = words.find(name)) != std::string::npos;)
                words.replace(at, name.size(), "<имя>");
        }
        EXPECT_EQ(words.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos)
            << error << " (" << std::strerror(error) << "): " << text;
        EXPECT_EQ(text.rfind(notDone + ": не удаётся записать " + log + ": ", 0), 0u) << text;
        EXPECT_FALSE(remedies.back().empty()) << error << " (" << std::strerror(error) << "): " << text;
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), remedies.back().size())), remedies.back()) << text;
    }
    const auto remedyOf = [&](int error) {
        return remedies[static_cast<std::size_t>(std::find(std::begin(errors), std::end(errors), error) -
                                                 std::begin(errors))];
    };
    EXPECT_NE(remedyOf(EPERM), remedyOf(EACCES));
    EXPECT_NE(remedyOf(ESTALE), remedyOf(EIO));
}

// A number the program has no words of its own for is still told in them.
TEST(FailureMessages, AnErrorNumberWithoutWordsOfItsOwnIsToldByItsNumber)
{
    for (const int error : {0, 9999, -1})
        EXPECT_EQ(platform::SystemErrorText(error), "системная ошибка № " + std::to_string(error)) << error;
}

// Inside a work (a file of a batch) failures are held: one full disc met by
// the image's size file, by the identification's catalogue list and by the
// measurement's journal is one message, led by what was not done and ended
// by what became of the batch; a failure of another cause is a message of
// its own; outside any work a failure is told at once.
TEST(WorkInHand, OneFullDiscIsOneMessageThatSaysWhatWasNotDone)
{
    TempFolder folder("work");
    const std::string data = folder.Folder();
    DataFolderScope scope(data);
    const std::string steps = platform::StepFolder();
    BoxTexts boxes;
    platform::ScopedPrompter use(boxes);
    {
        platform::WorkInHand file("Снимок /obs/a.fit не обработан");
        platform::ShowFileError(Error(data + "phw.bin", ENOSPC, FileError::Save::EarlierKept),
                                platform::MessageIcon::Exclamation);
        {
            platform::WorkInHand identification("Снимок /obs/a.fit не отождествлён");
            platform::TellWriteFailure(Error(data + "vyb3.bin", ENOSPC));
            identification.Tell(true);
        }
        platform::TellWriteFailure(Error(data + "fotom.txt", EACCES));
        platform::TellWriteFailure(Error(steps, ENOSPC));
        EXPECT_TRUE(boxes.texts.empty()) << "held until the work ends";
        file.Tell(true, "Пакетная обработка остановлена.");
    }
    ASSERT_EQ(boxes.texts.size(), 2u) << boxes.Joined();
    EXPECT_EQ(boxes.texts[0],
              "Снимок /obs/a.fit не обработан: не удаётся записать журнал хода обработки (по нему программа после сбоя "
              "убирает недописанное) в папку " + steps + ": нет места на диске.\r\nПо той же причине:\r\n"
              "  Не удаётся записать размер последнего открытого снимка в файл " + data + "phw.bin. Прежний файл "
              "остался без изменений.\r\n"
              "  Снимок /obs/a.fit не отождествлён: не удаётся записать список звёзд каталога для отождествления в "
              "файл " + data + "vyb3.bin.\r\n"
              "Освободите место на диске, где лежит папка " + steps + ".\r\nПакетная обработка остановлена.");
    EXPECT_EQ(boxes.texts[1], data + "fotom.txt: доступ запрещён");

    boxes.texts.clear();
    platform::TellWriteFailure(Error(data + "fotom.txt", EACCES));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{data + "fotom.txt: доступ запрещён"}) << "told at once";
}

// Records that a work's failure left in a file, which the look cannot take
// back for the same cause, are told in the message of that failure: one
// cause, one message. Records left for another cause, or by a work that
// did not fail, are a message of their own when the work ends; outside a
// work, at once.
TEST(WorkInHand, RecordsLeftForTheFailuresCauseAreOfItsMessage)
{
    BoxTexts boxes;
    platform::ScopedPrompter use(boxes);
    const std::string emfile = platform::SystemErrorText(EMFILE);
    const std::string left = "В файле /r/orvela.log остались записи прерванной обработки: " + emfile + ".";
    const std::string other = "В файле /r/fotom.txt остались записи прерванной обработки: доступ запрещён.";
    {
        platform::WorkInHand sample("Образец /d/s.vhd не измерен");
        platform::TellWriteFailure(Error("/r/orvela.log", EMFILE));
        platform::TellRecordsLeft(other, platform::SystemErrorText(EACCES));
        platform::TellRecordsLeft(left, emfile);
        EXPECT_TRUE(boxes.texts.empty()) << "held until the work ends";
        sample.Tell(true, "Измерение остановлено.");
    }
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{
                               "Образец /d/s.vhd не измерен: не удаётся записать /r/orvela.log: " + emfile + ".\r\n" +
                                   left + "\r\nЗакройте лишние снимки и окна программы и повторите.\r\nИзмерение "
                                          "остановлено.",
                               other}));

    boxes.texts.clear();
    {
        platform::WorkInHand done("Образец /d/s.vhd не измерен");
        platform::TellRecordsLeft(left, emfile);
    }
    platform::TellRecordsLeft(other, "доступ запрещён");
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{left, other}));
}

// A failure that leaves a batch's work done is told once in the batch, not
// for every file; a later batch tells it again.
TEST(WorkInHand, AFailureThatDoesNotStopTheBatchIsToldOnceInIt)
{
    TempFolder folder("batch");
    const std::string data = folder.Folder();
    DataFolderScope scope(data);
    BoxTexts boxes;
    platform::ScopedPrompter use(boxes);
    platform::ToldFailures told;
    for (int batch = 0; batch < 2; ++batch) {
        told.Clear();
        for (const char* name : {"a", "b", "c"}) {
            platform::WorkInHand file(std::string("Снимок ") + name + " не обработан", &told);
            platform::ShowFileError(Error(data + "phw.bin", ENOSPC, FileError::Save::NothingBefore));
            file.Tell(false);
        }
    }
    EXPECT_EQ(boxes.texts, std::vector<std::string>(2, "Не удаётся записать размер последнего открытого снимка в "
                                                       "файл " + data + "phw.bin: нет места на диске.\r\nФайл не "
                                                       "создан.\r\nОсвободите место на диске, где лежит папка " +
                                                       data + "."));
}

// A cause that leaves a work undone but not the work around it (a frame not
// identified in a batch that goes on): outside a work it is shown at once;
// a work without a batch shows each cause once when it ends, as it reads; a
// batch gathers it from the works nested in its files and tells each cause
// once when it ends, naming what it left undone by the innermost work's
// words, each once.
TEST(WorkInHand, ACauseThatLeavesWorksUndoneIsToldOnceNamingThem)
{
    BoxTexts boxes;
    platform::ScopedPrompter use(boxes);
    const std::string missing = "Ошибка! Каталог Tycho-2: /cat/catalog.dat: нет такого файла или папки";
    const std::string scale = "Звездное поле не отождествлено.";

    platform::TellStopped(missing, platform::MessageIcon::Stop);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{missing}) << "outside a work: at once";

    boxes.texts.clear();
    {
        platform::WorkInHand identification("Снимок /obs/a.fit не отождествлён");
        platform::TellStopped(missing, platform::MessageIcon::Stop);
        platform::TellStopped(missing, platform::MessageIcon::Stop);
        EXPECT_TRUE(boxes.texts.empty()) << "held until the work ends";
    }
    EXPECT_EQ(boxes.texts, std::vector<std::string>{missing}) << "a work alone: the cause as it reads";

    boxes.texts.clear();
    platform::ToldFailures batch;
    const struct {
        const char* frame;
        std::vector<std::string> causes;
    } files[] = {
        {"a", {scale}}, {"b", {missing, missing}}, {"c", {}}, {"d", {scale, missing}},
    };
    for (const auto& file : files) {
        platform::WorkInHand hand(std::string("Снимок /obs/") + file.frame + ".fit не обработан", &batch);
        platform::WorkInHand identification(std::string("Снимок /obs/") + file.frame + ".fit не отождествлён");
        for (const std::string& cause : file.causes)
            platform::TellStopped(cause, platform::MessageIcon::Information);
    }
    EXPECT_TRUE(boxes.texts.empty()) << "held until the batch ends";
    batch.TellGathered();
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{
                               scale + "\r\nПо этой причине:\r\n  Снимок /obs/a.fit не отождествлён.\r\n  Снимок "
                                       "/obs/d.fit не отождествлён.",
                               missing + "\r\nПо этой причине:\r\n  Снимок /obs/b.fit не отождествлён.\r\n  Снимок "
                                         "/obs/d.fit не отождествлён.",
                           }));
    boxes.texts.clear();
    batch.TellGathered();
    EXPECT_TRUE(boxes.texts.empty()) << "told once";

    // A batch cleared at its next start forgets what the last one gathered.
    {
        platform::WorkInHand hand("Снимок /obs/e.fit не обработан", &batch);
        platform::TellStopped(scale, platform::MessageIcon::Information);
    }
    batch.Clear();
    batch.TellGathered();
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
