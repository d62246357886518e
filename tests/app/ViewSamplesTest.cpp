// Measuring by sample files: pixel samples on synthetic stars, a catalogue
// sample of Tycho-2 stars on the EY UMa thumbnail, and the failures.
#include "MeasureFixture.h"

#include "StepFiles.h"
#include "TestData.h"
#include "TestFiles.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/IoSeam.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepRecord.h"
#include "platform/ScriptedPrompter.h"
#include "platform/SystemErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

using apptest::MeasureFixture;
using apptest::MoffatFits;
using apptest::Slurp;

class SamplesTest : public MeasureFixture {
protected:
    SamplesTest() : MeasureFixture("samples") {}
    static std::string Record(double a, double b, double c, const std::string& text)
    {
        return platform::Format("%10.4f%11.4f%6.1f", a, b, c) + text + "\r\n";
    }
    // Measures by the samples, every box answered: the texts of the boxes,
    // each followed by "\n-----\n".
    std::string MeasureAndTell()
    {
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, {}, 10);
        platform::ScopedPrompter use(script);
        view->OnMeasureBySample();
        std::string report;
        for (const auto& asked : script.Asked())
            report += asked.text + "\n-----\n";
        return report;
    }
};

TEST_F(SamplesTest, PixelSampleMarksLinksMeasuresAndFilesItsLog)
{
    const std::string image = folder.Folder() + "quad0001.fit";
    folder.Write("quad0001.fit",
                 MoffatFits(64, 64, {{20.3, 20.6, 8000}, {10.0, 26.0, 4000}, {44.2, 40.1, 8000}, {49.5, 45.0, 4000}}));
    // Record 1 has no x (10.0 stands in); record 3 no radius (the aperture).
    const std::string sample = Record(20, 21, 6, image) + Record(0, 26, 5, "b") + Record(44, 40, 6, "c")
                               + Record(49, 45, 0, "d");
    folder.Write("quad.vhd", sample);
    folder.Write("quad.log", "an old result");
    folder.Write("orvela.log", "");
    view->m_clickTools[8] = 1; // interacting images
    view->OnMeasureBySample();

    const CImageFrame& f = Frame();
    EXPECT_EQ(f.m_strPath, image);
    // Records 1 and 0 fitted together, then 3 and 2.
    ASSERT_EQ(f.m_nMeasuredObjects, 4);
    const double expected[4][2] = {{20.3, 20.6}, {10.0, 26.0}, {44.2, 40.1}, {49.5, 45.0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(f.m_MeasuredObjects.x[i], expected[i][0], 0.05) << i;
        EXPECT_NEAR(f.m_MeasuredObjects.y[i], expected[i][1], 0.05) << i;
    }
    EXPECT_EQ(f.m_CompanionLinks.primary[0], 1);
    EXPECT_EQ(f.m_CompanionLinks.companion[0], 0);
    EXPECT_EQ(f.m_CompanionLinks.primary[1], 3);
    EXPECT_EQ(f.m_MarkedObjects.radius[3], 6.0);
    EXPECT_EQ(f.m_nMarkedObjects, 0);
    // The log moved beside the sample, in place of the old one.
    EXPECT_FALSE(apptest::fs::exists(folder.path / "orvela.log"));
    const std::string log = Slurp(folder.path / "quad.log");
    EXPECT_EQ(Count(log, "Measurement of marked objects"), 1);
    EXPECT_EQ(log.find("an old result"), std::string::npos);
}

// The same sample measured twice after a line typed into orvela.log: the
// earlier log of the sample is set aside among the earlier results (the user
// told where), never replaced, so the typed line and each measurement stand
// once; the new log stands beside the sample.
TEST_F(SamplesTest, ASampleMeasuredAgainKeepsItsEarlierLog)
{
    folder.Write("one0001.fit", MoffatFits(32, 32, {{15.2, 14.7, 6000}}));
    folder.Write("one.vhd", Record(15, 15, 6, folder.Folder() + "one0001.fit"));
    folder.Write("orvela.log", "COM typed by the user\r\n");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "one.log");
    {
        platform::ScopedPrompter use(script);
        view->OnMeasureBySample();
        view->OnMeasureBySample();
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    std::string all;
    std::vector<apptest::fs::path> earlier;
    for (const auto& entry : apptest::fs::recursive_directory_iterator(folder.path)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && (name == "one.log" || name == "orvela.log"))
            all += Slurp(entry.path());
        if (name == "one.log" && entry.path().parent_path() != folder.path)
            earlier.push_back(entry.path());
    }
    EXPECT_EQ(Count(all, "COM typed by the user"), 1) << all;
    EXPECT_EQ(Count(all, "Measurement of marked objects"), 2) << all;
    const std::string log = Slurp(folder.path / "one.log");
    EXPECT_EQ(Count(log, "Measurement of marked objects"), 1);
    EXPECT_EQ(Count(log, "COM typed by the user"), 0);
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier[0].parent_path().parent_path(), folder.path / "earlier");
    EXPECT_EQ(Slurp(earlier[0]).rfind("COM typed by the user\r\n", 0), 0u) << Slurp(earlier[0]);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_NE(script.Asked()[0].text.find(earlier[0].parent_path().string()), std::string::npos)
        << script.Asked()[0].text;
}

// A sample whose step cannot keep its record (a file named "steps" in the
// data folder) measures nothing into any file and says which sample and
// image were not measured, that steps/ could not be written (by what it
// holds) and why, not orvela.log, what to change, and that the command
// stopped.
TEST_F(SamplesTest, ASampleThatCannotKeepItsRecordNamesTheStepFolder)
{
    folder.Write("one0001.fit", MoffatFits(32, 32, {{15.2, 14.7, 6000}}));
    folder.Write("one.vhd", Record(15, 15, 6, folder.Folder() + "one0001.fit"));
    folder.Write("orvela.log", "earlier work\r\n");
    folder.Write("steps", "the user's");
    const std::string steps = platform::StepFolder();
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, steps);
    {
        platform::ScopedPrompter use(script);
        EXPECT_NO_THROW(view->OnMeasureBySample());
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].text,
              "Образец " + folder.Folder() + "one.vhd не измерен (снимок " + folder.Folder() +
                  "one0001.fit): не удаётся записать журнал хода обработки (по нему программа после сбоя "
                  "убирает недописанное) в папку " + steps + ": часть пути - не папка.\r\nВместо папки " +
                  steps.substr(0, steps.size() - 1) + " стоит файл: переименуйте или перенесите его.\r\nИзмерение по образцам "
                  "остановлено, следующие образцы не измерены. Повторный запуск команды измерит все образцы снова, "
                  "а прежние журналы уже измеренных перенесёт в папку " + platform::ResultsFolder() + "earlier/.");
    EXPECT_EQ(Slurp(folder.path / "orvela.log"), "earlier work\r\n");
    EXPECT_FALSE(apptest::fs::exists(folder.path / "one.log"));
    EXPECT_EQ(Slurp(folder.path / "steps"), "the user's");
}

// A sample whose records cannot be written, on a full disc (which its
// image's size file meets first) or with orvela.log that may not be
// written: one message names the sample and image not measured, what could
// not be written and why (the image's size file of the same full disc in
// it, not a box of its own), what to free or allow, and that the command
// stopped and what a rerun does.
TEST_F(SamplesTest, ASampleWhoseRecordsCannotBeWrittenIsToldOnceWithWhatWasNotDone)
{
    folder.Write("one0001.fit", MoffatFits(32, 32, {{15.2, 14.7, 6000}}));
    const std::string image = folder.Folder() + "one0001.fit";
    const std::string sample = Record(15, 15, 6, image);
    const std::string full = folder.Folder() + "full/";
    apptest::fs::create_directories(full);
    const struct {
        const char* what;
        bool fullDisc;
        std::string data; // where the sample lies
        std::string told;
        std::string results;
    } rows[] = {
        {"a full disc", true, full,
         "Образец " + full + "one.vhd не измерен (снимок " + image + "): не удаётся записать журнал хода обработки "
         "(по нему программа после сбоя убирает недописанное) в папку " + full + "steps/: нет места на диске.\r\n"
         "По той же причине:\r\n  Не удаётся записать размер последнего открытого снимка в файл " + full +
         "phw.bin. Файл не создан.\r\nОсвободите место на диске, где лежит папка " + full + "steps/.\r\n",
         full},
        {"orvela.log may not be written", false, folder.Folder(),
         "Образец " + folder.Folder() + "one.vhd не измерен (снимок " + image + "): не удаётся записать " +
         folder.Folder() + "orvela.log: доступ запрещён.\r\nРазрешите себе запись в файл " + folder.Folder() +
         "orvela.log и в папку " + folder.Folder() + " (права доступа).\r\n",
         folder.Folder()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        folder.Write("orvela.log", "earlier work\r\n");
        if (!row.fullDisc)
            folder.Write("one.vhd", sample);
        const std::optional<std::string> report = testing_support::ReportOfChild(
            [&] {
                return row.fullDisc ? testing_support::MountFullDisc(full, [&] { folder.Write("full/one.vhd", sample); })
                                    : testing_support::BecomeUserWhoMayNotWrite(folder.path, folder.path / "orvela.log");
            },
            [&] {
                platform::SetDataFolder(row.data);
                platform::SetResultsFolder(row.data);
                return MeasureAndTell();
            });
        if (!report) {
            EXPECT_TRUE(row.fullDisc && ::geteuid() != 0) << "only a disc of its own needs root";
            continue;
        }
        EXPECT_EQ(*report, row.told + "Измерение по образцам остановлено, следующие образцы не измерены. Повторный "
                                      "запуск команды измерит все образцы снова, а прежние журналы уже измеренных "
                                      "перенесёт в папку " + row.results + "earlier/.\n-----\n");
        EXPECT_EQ(Slurp(folder.path / "orvela.log"), "earlier work\r\n");
        apptest::fs::remove(folder.path / "one.vhd");
    }
}

// A sample measured again when the disc fills up as its earlier log is set
// aside: one message says that the sample was not measured, what could not
// be written and why, what to free, and that the command stopped; the
// earlier log stays where it was, its records are taken back, and no empty
// folder of earlier results is left behind.
TEST_F(SamplesTest, ASampleMeasuredAgainOnAFullDiscSaysWhatWasNotDoneAndLeavesNothingEmpty)
{
    const std::string image = folder.Folder() + "one0001.fit";
    folder.Write("one0001.fit", MoffatFits(32, 32, {{15.2, 14.7, 6000}}));
    folder.Write("one.vhd", Record(15, 15, 6, image));
    folder.Write("orvela.log", "");
    view->OnMeasureBySample();
    const std::string first = Slurp(folder.path / "one.log");
    ASSERT_EQ(Count(first, "Measurement of marked objects"), 1);
    folder.Write("orvela.log", "typed\r\n");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok);
    {
        platform::ScopedPrompter use(script);
        bool full = false;
        testing_support::ScopedIoHook disc([&](const platform::io::Event& event) {
            using platform::io::Verdict;
            if (event.call == platform::io::Call::MakeFolder && event.path &&
                std::string(event.path).find("/earlier") != std::string::npos)
                full = true;
            return full && event.call == platform::io::Call::Write ? Verdict{Verdict::Kind::Fail, ENOSPC, 0}
                                                                   : Verdict{};
        });
        EXPECT_NO_THROW(view->OnMeasureBySample());
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(script.Asked().size(), 1u);
    const std::string steps = platform::StepFolder();
    EXPECT_EQ(script.Asked()[0].text,
              "Образец " + folder.Folder() + "one.vhd не измерен (снимок " + image + "): не удаётся записать журнал "
              "хода обработки (по нему программа после сбоя убирает недописанное) в папку " + steps + ": нет места на "
              "диске.\r\nОсвободите место на диске, где лежит папка " + steps + ".\r\nИзмерение по образцам "
              "остановлено, следующие образцы не измерены. Повторный запуск команды измерит все образцы снова, а "
              "прежние журналы уже измеренных перенесёт в папку " + folder.Folder() + "earlier/.");
    EXPECT_EQ(Slurp(folder.path / "one.log"), first);
    EXPECT_EQ(Slurp(folder.path / "orvela.log"), "typed\r\n");
    EXPECT_FALSE(apptest::fs::exists(folder.path / "earlier"));
}

// A sample measured again whose earlier log the user may write but not
// read (mode 0200): the move that sets the log aside must read it, and the
// message says so, with what to allow for reading; nothing is moved.
TEST_F(SamplesTest, ASampleWhoseEarlierLogMayNotBeReadIsToldAsARead)
{
    const std::string image = folder.Folder() + "s0000001.fit";
    folder.Write("s0000001.fit", MoffatFits(32, 32, {{15.2, 14.7, 6000}}));
    folder.Write("s000.vhd", Record(15, 15, 6, image));
    folder.Write("s000.log", "an earlier measurement\r\n");
    folder.Write("orvela.log", "earlier work\r\n");
    const std::optional<std::string> report = testing_support::ReportOfChild(
        [&] {
            return testing_support::BecomeUserBoundBy(folder.path, folder.path / "s000.log",
                                                      apptest::fs::perms::owner_write |
                                                          apptest::fs::perms::group_write |
                                                          apptest::fs::perms::others_write);
        },
        [&] { return MeasureAndTell(); });
    ASSERT_TRUE(report) << "the child could not become a user bound by the file's mode";
    EXPECT_EQ(*report, "Образец " + folder.Folder() + "s000.vhd не измерен (снимок " + image +
                           "): не удаётся прочитать " + folder.Folder() + "s000.log: доступ запрещён.\r\nРазрешите "
                           "себе чтение файла " + folder.Folder() + "s000.log и доступ к папке " + folder.Folder() +
                           " (права доступа).\r\nИзмерение по образцам остановлено, следующие образцы не измерены. "
                           "Повторный запуск команды измерит все образцы снова, а прежние журналы уже измеренных "
                           "перенесёт в папку " + folder.Folder() + "earlier/.\n-----\n");
    EXPECT_EQ(Slurp(folder.path / "s000.log"), "an earlier measurement\r\n");
    EXPECT_EQ(Slurp(folder.path / "orvela.log"), "earlier work\r\n");
    EXPECT_FALSE(apptest::fs::exists(folder.path / "earlier"));
}

// A sample measured as the process runs out of descriptors (a low "ulimit
// -n"): from the Nth open of the results log on, every open fails as the
// system fails it then. Wherever that falls, one message says that the
// sample was not measured, why, what to do, and that the command stopped;
// nothing escapes as a bare file error.
TEST_F(SamplesTest, TooManyOpenFilesIsOneMessageThatSaysTheSampleWasNotMeasured)
{
    const std::string image = folder.Folder() + "one0001.fit";
    folder.Write("one0001.fit", MoffatFits(32, 32, {{15.2, 14.7, 6000}}));
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("descriptors run out at open " + std::to_string(n) + " of orvela.log");
        const std::string run = "run" + std::to_string(n) + "/";
        apptest::fs::create_directories(folder.path / run);
        folder.Write(run + "one.vhd", Record(15, 15, 6, image));
        folder.Write(run + "orvela.log", "earlier work\r\n");
        const std::string data = folder.Folder() + run;
        platform::SetDataFolder(data);
        platform::SetResultsFolder(data);
        std::string report;
        {
            int logOpens = 0;
            testing_support::ScopedIoHook exhausted([&](const platform::io::Event& event) {
                using platform::io::Verdict;
                if (event.call != platform::io::Call::Open)
                    return Verdict{};
                if (event.path && std::string(event.path) == data + "orvela.log")
                    ++logOpens;
                return logOpens >= n ? Verdict{Verdict::Kind::Fail, EMFILE, 0} : Verdict{};
            });
            try {
                report = MeasureAndTell();
            } catch (const std::exception& error) {
                report = std::string("escaped: ") + error.what() + "\n-----\n";
            }
        }
        EXPECT_EQ(Count(report, "\n-----\n"), 1) << report;
        EXPECT_EQ(report.rfind("Образец " + data + "one.vhd не измерен (снимок " + image + "): ", 0), 0u) << report;
        EXPECT_NE(report.find("открыто слишком много файлов.\r\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\r\nЗакройте лишние снимки и окна программы и повторите.\r\nИзмерение по образцам "
                              "остановлено"),
                  std::string::npos)
            << report;
        EXPECT_FALSE(apptest::fs::exists(data + "one.log"));
    }
}

TEST_F(SamplesTest, TheLogMovesAcrossFileSystems)
{
    // Results in memory (tmpfs), samples on disc.
    const apptest::fs::path results = "/dev/shm/orvela-samples-" + std::to_string(::getpid());
    apptest::fs::create_directories(results);
    platform::SetResultsFolder(results.string() + "/");
    folder.Write("one0001.fit", MoffatFits(32, 32, {{15.2, 14.7, 6000}}));
    folder.Write("one.vhd", Record(15, 15, 6, folder.Folder() + "one0001.fit"));
    view->OnMeasureBySample();
    EXPECT_FALSE(apptest::fs::exists(results / "orvela.log"));
    EXPECT_EQ(Count(Slurp(folder.path / "one.log"), "Measurement of marked objects"), 1);
    apptest::fs::remove_all(results);
}

// A sample whose image cannot be read (not there, a name longer than the
// system allows, refused) measures and moves nothing: one message names
// the sample and image not measured, that the image could not be read and
// why, what to do, and that the command stopped.
TEST_F(SamplesTest, ASampleWhoseImageDoesNotOpenMeasuresAndMovesNothing)
{
    OpenFrame("star0001.fit", MoffatFits(32, 32, {{15, 15, 5000}}));
    folder.Write("orvela.log", "earlier work\r\n");
    const std::string lost = folder.Folder() + "missing0001.fit";
    const std::string longName = folder.Folder() + std::string(296, 'n') + ".fit";
    const std::string refused = folder.Folder() + "noread0001.fit";
    folder.Write("noread0001.fit", MoffatFits(32, 32, {{15, 15, 5000}}));
    const struct {
        std::string image;
        int error;
        std::string remedy;
    } rows[] = {
        {lost, ENOENT, "Проверьте, что файл " + lost + " есть."},
        {longName, ENAMETOOLONG, "Укажите вместо " + longName + " файл с более коротким именем и путём."},
        {refused, EACCES,
         "Разрешите себе чтение файла " + refused + " и доступ к папке " + folder.Folder() + " (права доступа)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.image.substr(folder.Folder().size(), 20));
        folder.Write("lost.vhd", Record(15, 15, 6, row.image));
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, {}, 5);
        {
            platform::ScopedPrompter use(script);
            // Root reads any file: the refusal is the system's, through the seam.
            testing_support::ScopedIoHook refusal([&](const platform::io::Event& event) {
                using platform::io::Verdict;
                return event.call == platform::io::Call::Open && event.path && refused == event.path
                           ? Verdict{Verdict::Kind::Fail, EACCES, 0}
                           : Verdict{};
            });
            EXPECT_NO_THROW(view->OnMeasureBySample());
        }
        ASSERT_EQ(script.Asked().size(), 1u) << script.Report();
        EXPECT_EQ(script.Asked()[0].text,
                  "Образец " + folder.Folder() + "lost.vhd не измерен (снимок " + row.image +
                      "): не удаётся прочитать " + row.image + ": " + platform::SystemErrorText(row.error) + ".\r\n" +
                      row.remedy + "\r\nИзмерение по образцам остановлено, следующие образцы не измерены. Повторный "
                      "запуск команды измерит все образцы снова, а прежние журналы уже измеренных перенесёт в папку " +
                      folder.Folder() + "earlier/.");
        EXPECT_EQ(Frame().m_nMarkedObjects, 0);
        EXPECT_EQ(Frame().m_nMeasuredObjects, 0);
        EXPECT_FALSE(apptest::fs::exists(folder.path / "lost.log"));
        EXPECT_EQ(Slurp(folder.path / "orvela.log"), "earlier work\r\n");
    }
}

TEST_F(SamplesTest, CatalogueSampleFindsTheTychoStarsOnTheEyUmaFrame)
{
    // The frame's plate puts every star 12 px right of and 7 px above its
    // place; the shift search finds them again.
    const std::string image = testing_support::TestDataPath("measuretools/eyuma-offset.fits");
    std::ifstream in(testing_support::TestDataPath("measuretools/eyuma-stars.txt"));
    struct Star {
        double ra, dec, x, y;
    };
    std::vector<Star> stars;
    for (Star s; in >> s.ra >> s.dec >> s.x >> s.y;)
        stars.push_back(s);
    ASSERT_GE(stars.size(), 8u);
    std::string sample;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        // Catalogue records: "0", proper motions (0) in their columns, the
        // image after column 29 of the first.
        std::string text = "0 0.000    0.000    0.000   ";
        if (i == 0)
            text += " " + image;
        sample += Record(stars[i].ra, stars[i].dec, 5, text);
    }
    folder.Write("eyuma.vhd", sample);
    // During a job the marks keep their places through the measurement.
    view->m_nJobState = 1;
    view->OnMeasureBySample();
    const CImageFrame& f = Frame();
    ASSERT_EQ(f.m_strPath, image);
    ASSERT_EQ(f.m_nMeasuredObjects, static_cast<int>(stars.size()));
    int measured = 0;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        // The shift search puts a prediction within a pixel and a half of its
        // star and the centroid over the object's disc (radius 5) takes it
        // to the star, but for star 12: 2.6 px from the brighter star 4, its
        // disc holds both and its mark joins star 4's.
        if (i == 12) {
            EXPECT_NEAR(f.m_MarkedObjects.x[i], f.m_MarkedObjects.x[4], 0.1);
            EXPECT_NEAR(f.m_MarkedObjects.y[i], f.m_MarkedObjects.y[4], 0.1);
        } else {
            EXPECT_NEAR(f.m_MarkedObjects.x[i], stars[i].x, 0.5) << i;
            EXPECT_NEAR(f.m_MarkedObjects.y[i], stars[i].y, 0.5) << i;
        }
        // Every fit from those marks finds its star (the faint stars of the
        // thumbnail, one or two pixels wide, end as not measured).
        if (f.m_MeasuredObjects.x[i] < 0)
            continue;
        ++measured;
        EXPECT_LT(std::hypot(f.m_MeasuredObjects.x[i] - stars[i].x, f.m_MeasuredObjects.y[i] - stars[i].y), 1.0)
            << i;
    }
    EXPECT_GE(measured, 5);
    EXPECT_TRUE(apptest::fs::exists(folder.path / "eyuma.log"));
}

TEST_F(SamplesTest, CatalogueSampleInTheSouthernSkyKeepsItsDeclination)
{
    // A frame at Dec -30 with a TAN plate of 1"/px about pixel (32, 32).
    std::string image = MoffatFits(64, 64, {{40.0, 25.0, 8000}, {20.0, 44.0, 6000}});
    std::string cards;
    for (const char* card : {"CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRVAL1  =                150.0",
                             "CRVAL2  =                -30.0", "CRPIX1  =                 33.0",
                             "CRPIX2  =                 33.0", "CD1_1   =  -0.000277777777777778",
                             "CD2_2   =   0.000277777777777778", "CD1_2   =                  0.0",
                             "CD2_1   =                  0.0"})
        cards += apptest::Card(card);
    image.replace(image.find(apptest::Card("END")), 80 * 11, cards + apptest::Card("END"));
    OpenFrame("south0001.fit", image);
    ASSERT_TRUE(Frame().m_bPlateSolved);
    std::string sample;
    for (const auto& [x, y] : {std::pair{40.0, 25.0}, std::pair{20.0, 44.0}}) {
        double ra = 0, dec = 0;
        Frame().PixelToSky(ra, dec, x, y);
        ASSERT_LT(dec, 0);
        sample += Record(ra * 15, dec, 5, std::string("0 0.000    0.000    0.000   ")
                                               + (sample.empty() ? " " + folder.Folder() + "south0001.fit" : ""));
    }
    folder.Write("south.vhd", sample);
    view->m_nJobState = 1;
    view->OnMeasureBySample();
    const CImageFrame& f = Frame();
    ASSERT_EQ(f.m_nMeasuredObjects, 2);
    EXPECT_NEAR(f.m_MarkedObjects.x[0], 40.0, 1.5);
    EXPECT_NEAR(f.m_MarkedObjects.y[0], 25.0, 1.5);
    EXPECT_NEAR(f.m_MeasuredObjects.x[1], 20.0, 0.05);
    EXPECT_NEAR(f.m_MeasuredObjects.y[1], 44.0, 0.05);
}

TEST_F(SamplesTest, MidExposureTakesHalfTheExposureAndTheTimeCorrection)
{
    OpenFrame("star0001.fit", MoffatFits(32, 32, {{15, 15, 5000}}));
    CImageFrame& f = Frame();
    f.m_nDay = 5, f.m_nMonth = 3, f.m_nYear = 2024, f.m_nHour = 20, f.m_nMinute = 0, f.m_dSecond = 0;
    f.m_nExposure = 12000; // 120 s
    view->m_properties.m_dTimeCorrection = 30;
    // 2024-03-05 is MJD 60374; the middle is 20:01:30.
    EXPECT_NEAR(view->MidExposureMjd(), 60374 + (20 + 90.0 / 3600) / 24, 1e-9);
}

} // namespace
