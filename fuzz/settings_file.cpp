// The settings file orvela.prp as the program reads it at start.
#include "FuzzInput.h"

#include "platform/FileError.h"
#include "settings/Properties.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::WriteInput(data, size, "orvela.prp");
    CProperties settings;
    try {
        settings.Load();
    } catch (const platform::FileError&) {
    }
    return 0;
}
