// The frame-archive browser's files read from outside: the Sun table, the
// saved night index and a source image's first header block, each from the
// same bytes.
#include "FuzzInput.h"

#include "ops/ArchiveBrowser.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::WriteInput(data, size, "sun.txt");
    ops::SunTable table;
    ops::ReadSunTable(path, table);
    ops::ReadNightIndex(path);
    ops::CArchiveBrowser browser;
    browser.UseSunTable(table);
    browser.ParseDateCard(std::string(reinterpret_cast<const char*>(data), size < 2880 ? size : 2880));
    browser.SunAltitude();
    ops::SourceBase(std::string(reinterpret_cast<const char*>(data), size < 256 ? size : 256));
    return 0;
}
