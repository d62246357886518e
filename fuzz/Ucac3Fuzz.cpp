// The UCAC3 reader on a hostile index and zone file: the input's first part,
// repeated, is the index (left short when the flags ask), the rest is the
// file of zone 181, both in the second disc's folder UCAC3B as distributed.
// The field around Dec +0.1° reads zones 180 to 182, across 0 h or not, from
// a disc or from the settings' folder.
#include "CatalogFuzzTree.h"

#include "settings/Properties.h"
#include "catalog/CatalogExtractor.h"
#include "platform/CRuntime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::CatalogFuzzTree tree("ucac3");
    const fuzzing::FuzzInput input(data, size);
    const std::size_t indexBytes = input.flags & 1 ? std::min<std::size_t>(input.part.size(), 345600) : 691200;
    const std::string index = fuzzing::Tiled(input.part, indexBytes);
    tree.Write("u3/UCAC3B/u3index.unf", index.data(), index.size());
    for (int z = 180; z <= 182; ++z) {
        const std::string rel = platform::Format("u3/UCAC3B/z%03d", z);
        if (z == 181)
            tree.Write(rel, input.rest.data(), input.rest.size());
        else if (z == 182 && (input.flags & 8))
            tree.Remove(rel); // a zone missing in the middle of the field
        else
            tree.Write(rel, "", 0);
    }
    CProperties settings;
    settings.m_strUcac3Folder1 = tree.Path("u3");
    catalog::ExtractionRequest request;
    request.Code = catalog::CatalogUcac3;
    request.RaCenter = input.flags & 2 ? 1438 : 600;
    request.RaSize = input.flags & 16 ? 2000 : 10;
    request.DecCenter = 6;
    request.DecSize = 60;
    request.MagMin = 0;
    request.MagMax = 70;
    request.Source = input.flags & 4 ? catalog::SourceDisc : catalog::SourceHardDisc;
    request.Folder = tree.Path("u3");
    catalog::CCatalogExtractor extractor(&settings);
    extractor.Extract(request);
    return 0;
}
