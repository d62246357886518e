#pragma once
// Macro files: "def.isc" in the current folder, one command a line in code
// page 1251 bytes, replayed one line per tick of the job machine. A line's
// command is given by its capital Cyrillic letters (bytes 0xC0-0xDF) joined
// in their order; free text may stand around them. Arguments start at
// column 40. The actions are the view's own commands, reached through
// MacroActions.
#include "platform/File.h"

#include <cstddef>
#include <string>

namespace ops {

inline constexpr const char* kMacroFileName = "def.isc";
// Bytes of a line kept; the rest of a longer line is read and dropped.
inline constexpr std::size_t kMacroLineKept = 300;
// Column (0-based) where a line's arguments start.
inline constexpr std::size_t kMacroArgumentColumn = 40;

enum class MacroCommand {
    None,             // no command: comments, blank lines, other codes
    OpenImage,        // "ФО": open the file named from column 40, redraw
    ToolMarkStar,     // "РЗ": the mark-star tool
    Click,            // "ЛЩ": a left click at image point (number 1, number 2)
    ApertureIncrease, // "РА": aperture + , number 1 times
    ApertureDecrease, // "РР": aperture - , number 1 times
    RemoveHalo,       // "ЧО": halo removal
    Clear,            // "ФЧ": clear the object lists
    ToolMeasure,      // "ЧИ": the measure tool
};

// One parsed line.
struct MacroLine {
    MacroCommand command = MacroCommand::None;
    std::string path; // OpenImage: UTF-8, '/' separators
    int x = 0, y = 0; // Click
    int count = 0;    // ApertureIncrease / ApertureDecrease: steps (0 below 1)
};

// Whether the macro file has nothing left to run from its position: no byte
// left, or only the LF that ends the last line.
bool MacroEnded(platform::File& file);
// Reads one line from the position: bytes up to and including a CR, or to
// the end of the file; CR and LF bytes are dropped (the LF of a CR LF pair
// is the first byte of the next read), of the others the first
// kMacroLineKept are kept.
std::string ReadMacroLine(platform::File& file);
// The capital Cyrillic bytes (0xC0-0xDF) of line, in their order.
std::string MacroCode(const std::string& line);
// The command and arguments of a kept line.
MacroLine ParseMacroLine(const std::string& line);

// The view's actions that a macro replays.
class MacroActions {
public:
    virtual ~MacroActions() = default;
    // 0 when opened, else the reader's code.
    virtual int OpenImageFile(const std::string& path) = 0;
    virtual void OnToolMarkStar() = 0;
    // A left click whose point is taken as image pixels.
    virtual void ClickImagePoint(int x, int y) = 0;
    virtual void OnApertureIncrease() = 0;
    virtual void OnApertureDecrease() = 0;
    virtual void OnRemoveHalo() = 0;
    virtual void OnClear() = 0;
    virtual void OnToolMeasure() = 0;
    virtual void Redraw() = 0;
};

// Runs one parsed line; false when it was an open that failed (the macro
// then ends).
bool RunMacroCommand(const MacroLine& line, MacroActions& actions);

// One tick of a running macro: false when the macro has ended (the file has
// nothing left, or an open failed), true when it goes on with the next line.
bool RunMacroStep(platform::File& file, MacroActions& actions);

} // namespace ops
