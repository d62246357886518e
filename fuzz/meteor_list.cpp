// The meteor search's list meteor.txt, read by the review, and the image
// size file phw.bin, read for the search's default binning; both lie in the
// data folder, where other programs and older versions may leave anything.
#include "FuzzInput.h"

#include "ops/MeteorRecords.h"
#include "platform/TextLines.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::WriteInput(data, size, ops::kMeteorListName);
    std::string bytes;
    if (platform::ReadWholeFile(fuzzing::Folder() + ops::kMeteorListName, bytes)) {
        const std::vector<std::string> lines = ops::SplitMeteorLines(bytes);
        for (int index : ops::RankMeteorLines(lines)) {
            ops::MeteorRecord record;
            ops::ParseMeteorRecord(lines.at(static_cast<std::size_t>(index)), record);
        }
    }
    fuzzing::WriteInput(data, size, ops::kImageSizeName);
    const int binning = ops::DefaultMeteorBinning(fuzzing::Folder());
    if (binning < 1 || binning > 13)
        __builtin_trap();
    return 0;
}
