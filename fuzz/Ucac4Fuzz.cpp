// The UCAC4 reader on a hostile index and zone file: the input's first part,
// repeated, is the index (left short when the flags ask), the rest is the
// file of zone 451, in the distribution layout (zones in u4b, the index in
// u4i). The field around Dec +0.1° reads zones 449 to 454, across 0 h or not,
// from a disc or from the settings' folder.
#include "CatalogFuzzTree.h"

#include "settings/Properties.h"
#include "catalog/CatalogExtractor.h"
#include "platform/CRuntime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::CatalogFuzzTree tree("ucac4");
    const fuzzing::FuzzInput input(data, size);
    const std::size_t indexBytes = input.flags & 1 ? std::min<std::size_t>(input.part.size(), 5184000) : 10368000;
    const std::string index = fuzzing::Tiled(input.part, indexBytes);
    tree.Write("u4i/u4index.unf", index.data(), index.size());
    for (int z = 449; z <= 454; ++z) {
        const std::string rel = platform::Format("u4b/z%03d", z);
        if (z == 451)
            tree.Write(rel, input.rest.data(), input.rest.size());
        else if (z == 453 && (input.flags & 8))
            tree.Remove(rel); // a zone missing in the middle of the field
        else
            tree.Write(rel, "", 0);
    }
    CProperties settings;
    settings.m_strUcac4Folder1 = tree.Path("u4b");
    catalog::ExtractionRequest request;
    request.Code = catalog::CatalogUcac4;
    request.RaCenter = input.flags & 2 ? 1438 : 600;
    request.RaSize = input.flags & 16 ? 2000 : 10;
    request.DecCenter = 6;
    request.DecSize = 60;
    request.MagMin = 0;
    request.MagMax = 70;
    request.Source = input.flags & 4 ? catalog::SourceDisc : catalog::SourceHardDisc;
    request.Folder = tree.Path("u4b");
    catalog::CCatalogExtractor extractor(&settings);
    extractor.Extract(request);
    return 0;
}
