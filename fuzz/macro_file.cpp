// The macro file "def.isc": every line read and parsed, its actions
// answered by a stand-in view whose opens fail for names starting with 'x'.
#include "FuzzInput.h"

#include "ops/MacroFile.h"

#include <cstdint>
#include <string>

namespace {

class QuietActions : public ops::MacroActions {
public:
    int OpenImageFile(const std::string& path) override { return !path.empty() && path[0] == 'x' ? 1 : 0; }
    void OnToolMarkStar() override {}
    void ClickImagePoint(int, int) override {}
    void OnApertureIncrease() override {}
    void OnApertureDecrease() override {}
    void OnRemoveHalo() override {}
    void OnClear() override {}
    void OnToolMeasure() override {}
    void Redraw() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::WriteInput(data, size, "def.isc");
    platform::File file(path, platform::File::Mode::Read);
    QuietActions actions;
    // Each step reads at least one byte, so the file ends within its length.
    for (std::size_t steps = 0; steps <= size && ops::RunMacroStep(file, actions); ++steps) {
    }
    return 0;
}
