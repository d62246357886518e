// The Tycho-2 catalogue, catalog.dat or the first split file "tyc2.dat.00",
// and its index tabtyco2.fdb, as an extraction of a field reads them. Byte 0:
// bit 0 gives an index of four regions over the whole sky starting at the
// lines of bytes 2 to 9 (little-endian int16; otherwise the index is built
// anew from the catalogue), bit 1 the split form, bits 2 and 3 the number of
// reading tasks. Byte 1 places the field in RA. The rest is the catalogue.
#include "FuzzInput.h"

#include "catalog/CatalogExtractor.h"
#include "catalog/TextCatalogues.h"
#include "platform/FileError.h"
#include "settings/Properties.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kHeader = 10;
    if (size < kHeader)
        return 0;
    const std::string folder = fuzzing::Folder();
    if ((data[0] & 1) != 0) {
        catalog::Tycho2Index index;
        index.RaMin.fill(catalog::kEmptyBoxMin);
        index.DecMin.fill(catalog::kEmptyBoxMin);
        index.RaMax.fill(catalog::kEmptyBoxMax);
        index.DecMax.fill(catalog::kEmptyBoxMax);
        index.FirstLine.fill(1);
        for (std::size_t r = 0; r < 4; ++r) {
            index.FirstLine[r] = static_cast<std::int16_t>(data[2 + 2 * r] | data[3 + 2 * r] << 8);
            index.RaMin[r] = 0;
            index.RaMax[r] = 1440;
            index.DecMin[r] = -5400;
            index.DecMax[r] = 5400;
        }
        const std::string bytes = catalog::EncodeTycho2Index(index);
        fuzzing::WriteInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                            catalog::kTycho2IndexName);
    } else {
        std::remove((folder + catalog::kTycho2IndexName).c_str());
    }
    const bool split = (data[0] & 2) != 0;
    std::remove((folder + (split ? "catalog.dat" : "tyc2.dat.00")).c_str());
    fuzzing::WriteInput(data + kHeader, size - kHeader, split ? "tyc2.dat.00" : "catalog.dat");
    catalog::SetTycho2ReaderTasks(data[0] >> 2 & 3);

    static CProperties* settings = [] {
        auto* s = new CProperties;
        s->m_strTycho2Folder = fuzzing::Folder();
        return s;
    }();
    catalog::CCatalogExtractor extractor(settings);
    extractor.m_nSource = catalog::SourceHardDisc;
    catalog::ExtractionRequest request;
    request.Code = catalog::CatalogTycho2;
    request.RaCenter = data[1] * 5.6; // minutes of time, 0 .. 1428
    request.DecCenter = 0;
    request.RaSize = 240;
    request.DecSize = 6000;
    request.MagMin = -2;
    request.MagMax = 16;
    request.Source = catalog::SourceHardDisc;
    try {
        extractor.ReadTycho2(request);
    } catch (const platform::FileError&) {
    }
    return 0;
}
