// Macro files: the reading rule, the command codes of code-page 1251
// capitals, the arguments from column 40 and the end of a macro, over byte
// fixtures run against recording actions.
#include "ops/MacroFile.h"

#include "ScopedFolders.h"
#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::ScopedFolders;

// Stands in for the image view: every override appends one text entry to log in call order, so a
// test compares the whole sequence of effects, including what must not run.
class RecordingActions : public ops::MacroActions {
public:
    std::vector<std::string> log;
    // The value OpenImageFile hands back to the macro step. With 0 the macro goes on; the
    // failing-open test passes 21. The path is logged in both cases.
    int openResult = 0;
    int OpenImageFile(const std::string& path) override
    {
        log.push_back("open " + path);
        return openResult;
    }
    void OnToolMarkStar() override { log.push_back("mark-star tool"); }
    void ClickImagePoint(int x, int y) override { log.push_back("click " + std::to_string(x) + " " + std::to_string(y)); }
    void OnApertureIncrease() override { log.push_back("aperture +"); }
    void OnApertureDecrease() override { log.push_back("aperture -"); }
    void OnRemoveHalo() override { log.push_back("halo"); }
    void OnClear() override { log.push_back("clear"); }
    void OnToolMeasure() override { log.push_back("measure tool"); }
    void Redraw() override { log.push_back("redraw"); }
};

// A macro line: text and arguments (UTF-8, written as code page 1251); the
// text padded with blanks
// to column 40, then the arguments, then CR LF.
std::string Line(const std::string& text, const std::string& arguments = {}, const char* end = "\r\n")
{
    // Converted before padding, because columns are counted in bytes: a Cyrillic letter is one
    // byte in code page 1251 but two in UTF-8.
    std::string bytes = platform::Utf8ToCp1251(text);
    if (!arguments.empty()) {
        // The max keeps a text longer than the argument column whole; its arguments then simply
        // start later. Without arguments there is no padding, so the parser also gets lines that
        // end before that column.
        bytes.resize(std::max<std::size_t>(bytes.size(), ops::kMacroArgumentColumn), ' ');
        bytes += platform::Utf8ToCp1251(arguments);
    }
    return bytes + end;
}

struct MacroRun {
    std::vector<std::string> log;
    int ticks = 0; // steps that went on
};

// Runs the bytes as one macro file with fresh actions, so cases sharing the same folders never see
// each other's log.
MacroRun RunMacro(const ScopedFolders& folders, const std::string& bytes, int openResult = 0)
{
    folders.Write("data/def.isc", bytes);
    platform::File file(folders.Root().string() + "/data/def.isc", platform::File::Mode::Read);
    RecordingActions actions;
    actions.openResult = openResult;
    MacroRun run;
    // The cap of 1000 keeps a macro that never ends from hanging the test. The step that returns
    // false, at the end of the macro or on a failed open, is not counted in ticks.
    while (run.ticks < 1000 && ops::RunMacroStep(file, actions))
        ++run.ticks;
    run.log = actions.log;
    return run;
}

TEST(MacroFile, Lines)
{
    ScopedFolders folders;
    // Column 40 plus 255 blanks makes 295 bytes, so 300 kept bytes leave room for five digits: x
    // reads 12345 and the missing y reads 0.
    const std::string longLine = Line("ЛЩ", std::string(255, ' ') + "12345678 9");
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> log;
        int ticks;
    } cases[] = {
        {"empty file", "", {}, 0},
        {"one line end", "\n", {}, 0},
        {"one other byte", "x", {}, 1},
        {"open, blank inside the path dropped", Line("ФО Открыть снимок", "C:\\data\\m1 001.fit"),
         {"open C:/data/m1001.fit", "redraw"}, 1},
        {"aperture + 2.9 times", Line("РА", "2.9"), {"aperture +", "aperture +"}, 1},
        {"aperture + -1 times", Line("РА", "-1"), {}, 1},
        {"aperture + without a number", Line("РА"), {}, 1},
        {"aperture - twice, free text around", Line("уменьшить: РР раза", "2"), {"aperture -", "aperture -"}, 1},
        {"click with one number", Line("ЛЩ щелчок", "15"), {"click 15 0"}, 1},
        {"click, numbers truncated", Line("ЛЩ", "10.9 -3.7"), {"click 10 -3"}, 1},
        {"only the first 300 bytes kept", longLine, {"click 12345 0"}, 1},
        {"РЗЧИ runs РЗ only", Line("РЗЧИ"), {"mark-star tool"}, 1},
        {"Ё is no capital of the code", Line("ЁФЧ"), {"clear"}, 1},
        {"lower case and Latin do not count", Line("фо x чи FO") + Line("чо") + Line("ЧО"), {"halo"}, 3},
        {"a last line without a line end runs", Line("ЧО") + Line("ЧИ", {}, ""), {"halo", "measure tool"}, 2},
        {"lines ended by CR alone", Line("ФЧ", {}, "\r") + Line("РЗ", {}, "\r"), {"clear", "mark-star tool"}, 2},
        {"numbers from column 40 only", Line("ЛЩ 7 8"), {"click 0 0"}, 1},
    };
    for (const auto& c : cases) {
        const MacroRun run = RunMacro(folders, c.bytes);
        EXPECT_EQ(run.log, c.log) << c.name;
        // Checked apart from the log because a line without a command still counts as a step: the
        // lower-case row has three ticks but a single entry.
        EXPECT_EQ(run.ticks, c.ticks) << c.name;
    }
}

// An open that fails ends the macro at once; its redraw has run.
TEST(MacroFile, FailedOpenEndsTheMacro)
{
    ScopedFolders folders;
    // Only the ЧИ line counts as a tick: the ФО step logs its open and redraw, then returns false,
    // so the ФЧ line never clears anything.
    const MacroRun run = RunMacro(folders, Line("ЧИ") + Line("ФО", "none.fit") + Line("ФЧ"), 21);
    EXPECT_EQ(run.log, (std::vector<std::string>{"measure tool", "open none.fit", "redraw"}));
    EXPECT_EQ(run.ticks, 1);
}

TEST(MacroFile, CodeAndParsing)
{
    // Capitals are gathered from the whole text, so the О of Открыть joins ФО, while Latin and
    // lower-case letters are skipped.
    EXPECT_EQ(ops::MacroCode(platform::Utf8ToCp1251("a ФО b Открыть снимок")), platform::Utf8ToCp1251("ФОО"));
    const ops::MacroLine open = ops::ParseMacroLine(Line("ФО", "D:\\снимки\\a 1.fit", ""));
    EXPECT_EQ(open.command, ops::MacroCommand::OpenImage);
    // The expected literal is UTF-8, so the path must come back converted, with backslashes turned
    // into slashes and the blank dropped.
    EXPECT_EQ(open.path, "D:/снимки/a1.fit") << "the path's bytes are code page 1251";
    EXPECT_EQ(ops::ParseMacroLine(Line("РР", "99999999999")).count, 0) << "out of range: no step";
    EXPECT_EQ(ops::ParseMacroLine(Line("РР", "1e3")).count, 1) << "'e' ends a number";
    EXPECT_EQ(ops::ParseMacroLine("").command, ops::MacroCommand::None);
}

} // namespace
