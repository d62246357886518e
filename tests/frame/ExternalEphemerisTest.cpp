// Exchange with the outside ephemeris program: the bounds text, the filled
// request template, the answer's chunks and records, and the marking of its
// objects on a solved synthetic frame.
#include "frame/analysis/ExternalEphemeris.h"

#include "MinorPlanetFixtures.h"
#include "astro/Angles.h"
#include "platform/CRuntime.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using minor_planet_fixtures::MinorPlanetFolders;

// The parts simply add up, so a minus on the first would not carry over to the others; a southern
// value is written by negating the whole result. -Sexagesimal(0, 30, 20) gives about -0.5056,
// which a sign on 0 degrees could not express.
double Sexagesimal(double d, double m, double s)
{
    return d + m / 60 + s / 3600;
}

// Lower bounds go down to a whole minute and upper bounds go up, so the text encloses the field:
// 5h12m10s to 5h40m30s becomes 5h12m to 5h41m. In the south, down means a larger figure, so -20
// deg 35' 20" turns into 36' and -20 deg 5' 10" into 5'. The declinations in the equator row are
// the exception: both keep 30'.
TEST(ExternalFieldBounds, WholeMinutesOutward)
{
    // The text is 27 bytes wide: six for each RA with a blank between them, then seven for each
    // declination, sign included. The degree sign is the single byte 0xB0; the literals are split
    // after it where a digit follows, because the hex escape would otherwise swallow that digit.
    const struct {
        const char* name;
        double raMin, raMax, decMin, decMax;
        std::string text;
    } cases[] = {
        {"field in the north", Sexagesimal(5, 12, 10), Sexagesimal(5, 40, 30), Sexagesimal(20, 5, 10),
         Sexagesimal(20, 35, 20), " 5h12m  5h41m 20\xB0 5' 20\xB0" "36'"},
        {"59 minutes and seconds become 60", Sexagesimal(5, 30, 0), Sexagesimal(5, 59, 30), 10, 11,
         " 5h30m  5h60m 10\xB0 0' 11\xB0 0'"},
        {"field in the south", 13, 13.5, -Sexagesimal(20, 35, 20), -Sexagesimal(20, 5, 10),
         "13h 0m 13h30m-20\xB0" "36'-20\xB0 5'"},
        {"across the equator: bounds within a degree of 0 keep their minutes", 0.25, 0.75,
         -Sexagesimal(0, 30, 20), Sexagesimal(0, 30, 20), " 0h15m  0h45m -0\xB0" "30'  0\xB0" "30'"},
        {"an RA upper bound in hour 0 still rounds up", 0, Sexagesimal(0, 45, 20), Sexagesimal(1, 0, 10),
         Sexagesimal(1, 30, 10), " 0h 0m  0h46m  1\xB0 0'  1\xB0" "31'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame::FormatExternalFieldBounds(c.raMin, c.raMax, c.decMin, c.decMax), c.text) << c.name;
}

// A line feed stays at the front of the chunk it opens and shifts the record's columns by one: the
// '.' of the RA seconds, at 18 in the line, has to stand at 19 in the chunk. A chunk without it
// there gives no object.
TEST(ExternalFieldAnswer, ChunksBeginWithTheirBreakCharacter)
{
    // A record line as the program writes it: name in columns 0-9, RA at
    // 10-20 ('.' at 18), Dec at 23-33, four label characters at 63-66.
    auto record = [](const std::string& name, const std::string& ra, const std::string& dec,
                     const std::string& tail) {
        std::string line(67, ' ');
        // Each replace removes as many characters as it inserts, so the line keeps its 67
        // characters and the later fields stay in their columns.
        line.replace(0, name.size(), name);
        line.replace(10, ra.size(), ra);
        line.replace(23, dec.size(), dec);
        line.replace(63, tail.size(), tail);
        return line;
    };
    const std::string eros = record("Eros", "05 07 12.30", "-12 04 05.0", "15.1");
    const std::string north = record("2026 AB12", "23 59 59.90", "+00 30 00.0", "19.9");
    const std::string southOfZero = record("Vesta", "10 00 00.00", "-00 30 00.0", "6.1 ");

    // Read as the first line, a record's '.' stands at column 18 + 1.
    auto parse = [](const std::string& text) { return frame::ParseExternalFieldAnswer(text); };
    // Eros starts at byte 0 with no break before it, so its '.' stands at 18 and the line is
    // passed over. Vesta is cut to 40 characters: its declination (23 to 33) survives, its label
    // characters at 63 do not.
    auto objects = parse(eros + "\r\n" + north + "\n" + southOfZero.substr(0, 40) + "\r\n");
    ASSERT_EQ(objects.size(), 2u) << "the first line is no record, the other two are";
    EXPECT_DOUBLE_EQ(objects[0].ra, Sexagesimal(23, 59, 59.9));
    EXPECT_DOUBLE_EQ(objects[0].dec, 0.5);
    // The 34 characters are "MP - ", the ten of the name field, a blank, the four from column 63
    // and 14 blanks: 5 + 10 + 1 + 4 + 14.
    EXPECT_EQ(std::string(objects[0].label.data(), 34), "MP - 2026 AB12  19.9" + std::string(14, ' '));
    EXPECT_DOUBLE_EQ(objects[1].dec, -0.5) << "a '-' with 0 degrees";
    EXPECT_EQ(std::string(objects[1].label.data(), 34), "MP - Vesta" + std::string(24, ' '))
        << "characters past a short chunk read as blanks";

    // The added blank stands in for a line break and moves the '.' to 19, so the Eros line that
    // was passed over above is now a record.
    objects = parse(" " + eros + "\n" + southOfZero);
    ASSERT_EQ(objects.size(), 2u) << "the first chunk counts from the first byte";
    EXPECT_DOUBLE_EQ(objects[0].ra, Sexagesimal(5, 7, 12.3));
    EXPECT_DOUBLE_EQ(objects[0].dec, -Sexagesimal(12, 4, 5));
    EXPECT_EQ(std::string(objects[0].label.data(), 34), "MP - Eros       15.1" + std::string(14, ' '));

    // The last two rows fail narrowly: a break and 18 characters end at column 18, and the row of
    // dots has its only blank at column 19.
    const struct {
        const char* name;
        std::string text;
    } noRecords[] = {
        {"empty", ""},
        {"only breaks", "\r\n\r\n\n"},
        {"chunk under 20 characters", "\n" + eros.substr(0, 18)},
        {"'.' elsewhere", "\n" + std::string(30, '.').replace(18, 1, " ")},
    };
    for (const auto& c : noRecords)
        EXPECT_TRUE(parse(c.text).empty()) << c.name;
}

TEST(ExternalFieldAnswer, AnswerFileByImageName)
{
    const std::string data = platform::DataFolder();
    // An image name with an underscore selects a folder under the data folder, named by the text
    // up to two characters past the underscore: 754_0012 gives 754_00. Without an underscore, or
    // without a path, the answer is the program's own file in tmp.
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"/obs/754_0012.fit", data + "754_00/fr1"},
        {"C:\\obs\\1146_0003.fit", data + "1146_00/fr1"},
        {"/obs/7540012.fit", "D:\\ephem\\tmp\\fr1"},
        {"", "D:\\ephem\\tmp\\fr1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame::ExternalAnswerPath(frame::kExternalEphemerisFolder, c.path), c.expected) << c.path;
}

struct ExternalEphemerisExchange : MinorPlanetFolders {
    CImageFrame f;
    std::string folder = frame::kExternalEphemerisFolder;
    std::string request;
    void SetUp() override
    {
        // The override replaces the base SetUp, so the base has to be called here or its
        // preparation would not run.
        MinorPlanetFolders::SetUp();
        minor_planet_fixtures::MakeSolvedFrame(f);
        // These are the bounds of the first case in WholeMinutesOutward, so FillsTheTemplate can
        // expect the same 27 bytes.
        f.m_dRaMin = Sexagesimal(5, 12, 10), f.m_dRaMax = Sexagesimal(5, 40, 30);
        f.m_dDecMin = Sexagesimal(20, 5, 10), f.m_dDecMax = Sexagesimal(20, 35, 20);
        dir.MakeFolder("d/ephem/auxil");
        request = dir / "d/ephem/auxil/ep_frame.dat";
    }
    // The bytes step by 7 modulo 256 and repeat only after 256 of them, so a field written at a
    // shifted offset or a disturbed neighbour shows up in the comparison.
    static std::string Template(std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + 3) % 256);
        return bytes;
    }
};

TEST_F(ExternalEphemerisExchange, FillsTheTemplate)
{
    WriteData("ep_frame.dat", Template(700));
    // 22:30:00 + 60 s (half the exposure) + 36 s = 22.5267 h.
    EXPECT_EQ(f.WriteExternalFieldRequest(folder, 36), 1);
    // The two fields take bytes 473 to 499 and 663 to 678; everything else, including the 21 bytes
    // after the date, must come through unchanged.
    std::string expected = Template(700);
    expected.replace(473, 27, " 5h12m  5h41m 20\xB0 5' 20\xB0" "36'");
    expected.replace(663, 16, "2026  3 15 22.53");
    EXPECT_EQ(Bytes(request), expected);
}

TEST_F(ExternalEphemerisExchange, RefusesWithoutDateTemplateOrDrive)
{
    // Each row spoils one condition and leaves the others in order, so the message belongs to that
    // condition. The date field ends at byte 679, which makes 678 the largest size that is too
    // short.
    const struct {
        const char* name;
        int year;
        std::size_t templateSize; // 0: none
        bool mapped;
        const char* message;
        platform::MessageIcon icon;
    } cases[] = {
        {"no date", 0, 700, true, "Error in Date!", platform::MessageIcon::Information},
        {"no template", 2026, 0, true, "ep_frame.dat", platform::MessageIcon::Stop},
        {"template one byte short", 2026, 678, true, "ep_frame.dat", platform::MessageIcon::Stop},
        {"drive D not mapped", 2026, 700, false,
         "D:\\ephem\\auxil\\ep_frame.dat: диску D: не назначена папка (её задаёт строка D= раздела [Drives] файла ",
         platform::MessageIcon::Stop},
    };
    for (const auto& c : cases) {
        f.m_nYear = c.year;
        // The template of the previous row has to go first, or the row without one would find it.
        std::filesystem::remove(Data("ep_frame.dat"));
        if (c.templateSize)
            WriteData("ep_frame.dat", Template(c.templateSize));
        dir.Write("registry.ini", c.mapped ? "[Drives]\nD=" + (dir / "d") + "\n" : "[Drives]\n");
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, c.message);
        platform::ScopedPrompter use(script);
        EXPECT_EQ(f.WriteExternalFieldRequest(folder, 0), 0) << c.name;
        EXPECT_TRUE(script.Done()) << c.name << ": " << script.Report();
        // Stops the test before Asked()[0] is read from an empty list.
        ASSERT_FALSE(script.Asked().empty());
        EXPECT_EQ(script.Asked()[0].icon, c.icon) << c.name;
        EXPECT_FALSE(Exists(request)) << c.name;
    }
}

TEST_F(ExternalEphemerisExchange, MarksTheAnswerOnTheFrame)
{
    // An object standing at pixel (70.4, 40.7), a spot two pixels from it.
    double ra, dec;
    minor_planet_fixtures::SkyOf(f, 70.4, 40.7, ra, dec);
    int h, m, d, am;
    double s, as;
    // RA in hours and declination in degrees split the same way, into whole units, minutes and
    // seconds.
    astro::SplitDegrees(ra, h, m, s);
    astro::SplitDegrees(dec, d, am, as);
    std::string line(67, ' ');
    line.replace(0, 10, "Pallas    ");
    line.replace(10, 11, platform::Format("%02d %02d %05.2f", h, m, s));
    // Both formats give exactly the 11 characters they replace. The plus sign is fixed text, so
    // the chosen pixel must lie at a northern declination.
    line.replace(23, 11, platform::Format("+%02d %02d %04.1f", d, am, as));
    line.replace(63, 4, "12.3");
    // Row 42, column 72: the mark is expected on this spot, not at the computed place (70.4,
    // 40.7).
    synthetic::SetStored(f, 42, 72, 3000);

    const struct {
        const char* name;
        std::string imagePath;
        std::string answerFile; // relative to the test's folder
    } cases[] = {
        {"the program's answer", "/obs/frame01.fit", "d/ephem/tmp/fr1"},
        {"a per-image answer", "/obs/754_0012.fit", "data/754_00/fr1"},
    };
    for (const auto& c : cases) {
        // Starting from zero, the counts of 1 below can only come from this row's answer.
        f.m_nMarkedObjects = f.m_nObjectLabels = 0;
        f.m_strPath = c.imagePath;
        // The heading line is needed: its line break opens the record's chunk, and without it the
        // record would be passed over as the first line.
        dir.Write(c.answerFile, "Objects near the field\r\n" + line + "\r\n");
        platform::ScriptedPrompter noQuestions;
        platform::ScopedPrompter use(noQuestions);
        EXPECT_EQ(f.MarkExternalFieldObjects(folder, 3), 1) << c.name;
        EXPECT_TRUE(noQuestions.Done()) << c.name << ": " << noQuestions.Report();
        ASSERT_EQ(f.m_nMarkedObjects, 1) << c.name;
        EXPECT_EQ(f.m_MarkedObjects.x[0], 72) << c.name;
        EXPECT_EQ(f.m_MarkedObjects.y[0], 42) << c.name;
        EXPECT_EQ(f.m_MarkedObjects.radius[0], 3) << c.name;
        ASSERT_EQ(f.m_nObjectLabels, 1) << c.name;
        EXPECT_EQ(std::string(f.m_ObjectLabels.name[0].data(), 34), "MP - Pallas     12.3" + std::string(14, ' '))
            << c.name;
        // Removed so that the next row cannot read this answer and the last part of the test finds
        // none.
        std::filesystem::remove(dir / c.answerFile);
    }
    EXPECT_FALSE(Exists(Data("mpfmpc.bin")));

    // No answer: the file error, and nothing marked.
    f.m_nMarkedObjects = f.m_nObjectLabels = 0;
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "fr1");
    platform::ScopedPrompter use(script);
    EXPECT_EQ(f.MarkExternalFieldObjects(folder, 3), 0);
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(f.m_nMarkedObjects, 0);
    EXPECT_EQ(f.m_nObjectLabels, 0);
}

} // namespace
