// The catalogue folders cat.prp, read beside a sound orvela.prp at start.
#include "FuzzInput.h"

#include "platform/FileError.h"
#include "settings/Properties.h"

#include <cstdint>

// Loads settings from two files, of which only cat.prp changes between inputs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The static initialiser runs on the first call only, so later inputs reuse this file, encoded
    // from a default-constructed CProperties.
    static const bool prp = [] {
        const std::string image = CProperties().EncodeFileImage();
        fuzzing::WriteInput(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "orvela.prp");
        return true;
    }();
    (void)prp;
    fuzzing::WriteInput(data, size, "cat.prp");
    CProperties settings;
    try {
        settings.Load();
    } catch (const platform::FileError&) {
    }
    return 0;
}
