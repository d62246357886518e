// The Hipparcos catalogue hip_main.dat and its index tabhip.fdb, as an
// extraction of a field reads them: when the first byte is odd, the index is
// the next 5760 bytes (an index of another size is built anew from the
// catalogue); the rest is the catalogue.
#include "FuzzInput.h"

#include "catalog/CatalogExtractor.h"
#include "catalog/TextCatalogues.h"
#include "platform/FileError.h"
#include "settings/Properties.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool withIndex = (data[0] & 1) != 0 && size >= 1 + catalog::kHipparcosIndexSize;
    const std::size_t indexBytes = withIndex ? static_cast<std::size_t>(catalog::kHipparcosIndexSize) : 0;
    if (withIndex)
        fuzzing::WriteInput(data + 1, indexBytes, catalog::kHipparcosIndexName);
    else
        std::remove((fuzzing::Folder() + catalog::kHipparcosIndexName).c_str());
    fuzzing::WriteInput(data + 1 + indexBytes, size - 1 - indexBytes, "hip_main.dat");

    static CProperties* settings = [] {
        auto* s = new CProperties;
        s->m_strHipparcosFolder = fuzzing::Folder();
        return s;
    }();
    catalog::CCatalogExtractor extractor(settings);
    catalog::ExtractionRequest request;
    request.Code = catalog::CatalogHipparcos;
    request.RaCenter = 0.5 * (data[0] >> 1) * 11.3; // minutes of time, 0 .. 1435
    request.DecCenter = 60;
    request.RaSize = 30;
    request.DecSize = 600;
    request.MagMin = -2;
    request.MagMax = 12;
    try {
        extractor.ReadHipparcos(request);
    } catch (const platform::FileError&) {
    }
    return 0;
}
