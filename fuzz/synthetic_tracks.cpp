// The two files of the synthetic frames: the first byte picks gen.txt (the
// object's two positions) or gen.bin (its track and the catalogue extract);
// a track that reads is drawn into a small frame, three times.
#include "FuzzInput.h"

#include "frame/ImageFrame.h"
#include "ops/SyntheticImages.h"
#include "platform/FileError.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool text = (data[0] & 1) != 0;
    const std::string path = fuzzing::WriteInput(data + 1, size - 1, text ? "gen.txt" : "gen.bin");
    ops::TestImageTrack track;
    std::vector<catalog::CatalogStarRecord> records;
    std::string error;
    try {
        const bool ok = text ? ops::ReadTestPositions(path, track, error)
                             : ops::ReadTestTrackFile(path, track, records, error);
        if (!ok)
            return 0;
    } catch (const platform::FileError&) {
        return 0;
    }
    CImageFrame frame;
    if (!frame.AllocatePixels(16, 48, 40))
        return 0;
    const std::vector<ops::TestImageObject> objects = ops::TestImageObjects(track, records);
    for (int j = 0; j < 3; ++j)
        ops::RenderTestFrame(frame, track, objects, j, fuzzing::Folder());
    return 0;
}
