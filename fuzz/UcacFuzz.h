#pragma once
// What the UCAC4 and UCAC3 fuzz targets share: the input's first part,
// repeated, is the index (left short when the flags ask), the rest is the
// file of one zone of the field around Dec +0.1°; the field is read across
// 0 h or not, wider than 24 h or not, from a disc or from the settings'
// folder, with a zone of the field missing or not.
#include "CatalogFuzzTree.h"

#include "settings/Properties.h"
#include "catalog/CatalogExtractor.h"
#include "platform/CRuntime.h"

#include <string>

namespace fuzzing {

struct UcacLayout {
    int code;                  // catalog::CatalogUcac4 or CatalogUcac3
    const char* indexPath;     // relative to the tree
    std::size_t startBytes;    // the index's start numbers
    const char* zonePattern;   // "u4b/z%03d": the zone files, relative to the tree
    int firstZone, lastZone;   // the zones of the field
    int inputZone, missingZone;
    const char* folder;        // the catalogue folder, relative to the tree
    std::string CProperties::*folderSetting;
};

inline void RunUcacFuzz(CatalogFuzzTree& tree, const std::uint8_t* data, std::size_t size, const UcacLayout& layout)
{
    const FuzzInput input(data, size);
    const std::size_t indexBytes =
        input.flags & 1 ? std::min(input.part.size(), layout.startBytes) : 2 * layout.startBytes;
    const std::string index = Tiled(input.part, indexBytes);
    tree.Write(layout.indexPath, index.data(), index.size());
    for (int z = layout.firstZone; z <= layout.lastZone; ++z) {
        const std::string rel = platform::Format(layout.zonePattern, z);
        if (z == layout.inputZone)
            tree.Write(rel, input.rest.data(), input.rest.size());
        else if (z == layout.missingZone && (input.flags & 8))
            tree.Remove(rel);
        else
            tree.Write(rel, "", 0);
    }
    CProperties settings;
    settings.*layout.folderSetting = tree.Path(layout.folder);
    catalog::ExtractionRequest request;
    request.Code = layout.code;
    request.RaCenter = input.flags & 2 ? 1438 : 600;
    request.RaSize = input.flags & 16 ? 2000 : 10;
    request.DecCenter = 6;
    request.DecSize = 60;
    request.MagMin = 0;
    request.MagMax = 70;
    request.Source = input.flags & 4 ? catalog::SourceDisc : catalog::SourceHardDisc;
    request.Folder = tree.Path(layout.folder);
    catalog::CCatalogExtractor extractor(&settings);
    extractor.Extract(request);
}

} // namespace fuzzing
