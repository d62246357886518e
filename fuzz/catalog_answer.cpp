// The outside catalogue module's answer cat.txt, converted into vyb3.bin
// as the wait for the module does it.
#include "FuzzInput.h"

#include "catalog/CatalogModuleAnswer.h"
#include "catalog/CatalogStarRecord.h"
#include "platform/FileError.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string answer = fuzzing::WriteInput(data, size, "cat.txt");
    try {
        catalog::ImportCatalogAnswer(answer, catalog::CatalogExtractPath());
    } catch (const platform::FileError&) {
    }
    return 0;
}
