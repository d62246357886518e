/*
 * Replays a text macro one line at a time. RunMacroStep checks that something is left, reads a
 * line, parses it into a command with arguments and passes that to the view's actions; its result
 * tells the caller whether to go on. Nothing is remembered here between steps except the file's
 * own position, so moving that position changes which line runs next.
 */
#include "ops/MacroFile.h"

#include "astro/NumberTokens.h"
#include "ops/JobMachine.h"
#include "platform/CRuntime.h"
#include "platform/Cp1251.h"
#include "platform/Paths.h"

namespace ops {

namespace {

// The command codes, each a pair of code-page 1251 capitals, in the order
// they are tested.
struct CodeRow {
    const char* code;
    MacroCommand command;
};
// All codes differ and have two letters, so at most one row can match a line.
constexpr CodeRow kCodes[] = {
    {"\xD4\xCE", MacroCommand::OpenImage},        // ФО
    {"\xD0\xC7", MacroCommand::ToolMarkStar},     // РЗ
    {"\xCB\xD9", MacroCommand::Click},            // ЛЩ
    {"\xD0\xC0", MacroCommand::ApertureIncrease}, // РА
    {"\xD0\xD0", MacroCommand::ApertureDecrease}, // РР
    {"\xD7\xCE", MacroCommand::RemoveHalo},       // ЧО
    {"\xD4\xD7", MacroCommand::Clear},            // ФЧ
    {"\xD7\xC8", MacroCommand::ToolMeasure},      // ЧИ
};

// Numbers 1 and 2 from the argument column, truncated toward zero; missing
// ones are 0.
void ArgumentNumbers(const std::string& line, int& first, int& second)
{
    // The zeros stand when the line ends before the argument column: a Click without arguments
    // goes to point (0, 0).
    double values[2] = {0, 0};
    if (line.size() > kMacroArgumentColumn)
        astro::ParseNumberTokens(line.data(), static_cast<int>(line.size()), static_cast<int>(kMacroArgumentColumn),
                                 0, 2, values);
    first = platform::TruncToInt(values[0]);
    second = platform::TruncToInt(values[1]);
}

} // namespace

bool MacroEnded(platform::File& file)
{
    const std::int64_t left = file.Length() - file.Position();
    if (left <= 0)
        return true;
    if (left > 1)
        return false;
    unsigned char byte = 0;
    const std::int64_t at = file.Position();
    const bool lineEnd = file.ReadByte(byte) && byte == '\n';
    // The last byte is only looked at. With the position put back, a byte other than LF is still
    // there for ReadMacroLine.
    file.Seek(at);
    return lineEnd;
}

std::string ReadMacroLine(platform::File& file)
{
    std::string line;
    unsigned char byte = 0;
    // To the end of the file: a last line without a line end keeps its last
    // character.
    while (file.ReadByte(byte)) {
        if (byte == '\r')
            break;
        // A kept LF from the previous CR LF would shift the line by one and move its arguments off
        // column 40.
        if (byte != '\n' && line.size() < kMacroLineKept)
            line.push_back(static_cast<char>(byte));
    }
    return line;
}

std::string MacroCode(const std::string& line)
{
    std::string code;
    for (const char c : line) {
        // Where char is signed, these bytes are negative and would fail the range test below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xC0 && byte <= 0xDF)
            code.push_back(c);
    }
    return code;
}

MacroLine ParseMacroLine(const std::string& line)
{
    MacroLine parsed;
    const std::string code = MacroCode(line);
    for (const CodeRow& row : kCodes) {
        // Only the start of the joined capitals has to match, so capitals in a path after the code
        // do no harm.
        if (code.rfind(row.code, 0) == 0) {
            parsed.command = row.command;
            break;
        }
    }
    switch (parsed.command) {
    case MacroCommand::OpenImage: {
        std::string bytes;
        // Blanks inside the name go too: "a b.fit" becomes "ab.fit". A line of 40 bytes or fewer
        // leaves the path empty.
        for (std::size_t i = kMacroArgumentColumn; i < line.size(); ++i)
            if (line[i] != ' ' && line[i] != '\t')
                bytes.push_back(line[i]);
        parsed.path = platform::ToSlashes(platform::Cp1251ToUtf8(bytes));
        break;
    }
    case MacroCommand::Click:
        ArgumentNumbers(line, parsed.x, parsed.y);
        break;
    case MacroCommand::ApertureIncrease:
    case MacroCommand::ApertureDecrease: {
        int unused = 0;
        ArgumentNumbers(line, parsed.count, unused);
        // 2.9 has become 2 and 0.9 has become 0; a negative number also ends as no steps.
        if (parsed.count < 1)
            parsed.count = 0;
        break;
    }
    default:
        break;
    }
    return parsed;
}

bool RunMacroCommand(const MacroLine& line, MacroActions& actions)
{
    switch (line.command) {
    case MacroCommand::OpenImage: {
        const int result =
            OpenForJob([&actions](const std::string& path) { return actions.OpenImageFile(path); }, line.path);
        // Redraws after a failed open as well, before the result ends the macro.
        actions.Redraw();
        return result == 0;
    }
    case MacroCommand::ToolMarkStar:
        actions.OnToolMarkStar();
        break;
    case MacroCommand::Click:
        actions.ClickImagePoint(line.x, line.y);
        break;
    case MacroCommand::ApertureIncrease:
        for (int i = 0; i < line.count; ++i)
            actions.OnApertureIncrease();
        break;
    case MacroCommand::ApertureDecrease:
        for (int i = 0; i < line.count; ++i)
            actions.OnApertureDecrease();
        break;
    case MacroCommand::RemoveHalo:
        actions.OnRemoveHalo();
        break;
    case MacroCommand::Clear:
        actions.OnClear();
        break;
    case MacroCommand::ToolMeasure:
        actions.OnToolMeasure();
        break;
    case MacroCommand::None:
        break;
    }
    // The other actions return nothing, so they cannot stop the macro; a line without a command
    // just uses up its tick.
    return true;
}

bool RunMacroStep(platform::File& file, MacroActions& actions)
{
    if (!file.IsOpen() || MacroEnded(file))
        return false;
    // The line is consumed before its command runs, so even a failed open leaves the position past
    // it.
    return RunMacroCommand(ParseMacroLine(ReadMacroLine(file)), actions);
}

} // namespace ops
