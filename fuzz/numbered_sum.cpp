// The files of the fixed numbered sum ("d10001.fit" ...): the header block
// and the values of one file, as the sum reads them. The first byte picks
// whether the rest is taken as it is (mostly too short) or padded with
// zeros to the length the sum needs.
#include "FuzzInput.h"

#include "ops/NumberedSeries.h"
#include "platform/File.h"
#include "platform/FileError.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t needed = ops::kFitsBlock + 2 * ops::kSumValues;
    if ((data[0] & 1) != 0 && bytes.size() < needed)
        bytes.resize(needed, '\0');
    const std::string path =
        fuzzing::WriteInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "d10001.fit");
    try {
        platform::File file(path, platform::File::Mode::Read);
        const std::string header = ops::SumHeaderBlock(file);
        if (header.size() != static_cast<std::size_t>(ops::kFitsBlock))
            __builtin_trap();
        std::vector<float> sums;
        ops::AddNumberedFrame(file, sums);
        if (sums.size() != static_cast<std::size_t>(ops::kSumValues))
            __builtin_trap();
    } catch (const platform::FileError&) {
    }
    return 0;
}
