// The folder batch's files read from outside: a progress list and a night
// profile, each searched whole; the input's first line also serves as the
// path whose listing, series letter and night are taken.
#include "FuzzInput.h"

#include "ops/JobMachine.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = bytes.substr(0, bytes.find('\n'));
    const std::string list = fuzzing::WriteInput(data, size, "uge3.txt");
    ops::IsListed(list, path);
    ops::ProfileAsksSeriesProcessing(list);
    ops::IsSeriesFrameFile(path);
    ops::NightOfFolder(path);
    return 0;
}
