#pragma once
// What the UCAC4 and UCAC3 fuzz targets share: the index is a fixed one, or,
// when the flags ask (one input in four), the input's first part repeated as
// the entries of the field's zones, or as an index left short; the rest of
// the input is the
// file of one zone of the field around Dec +0.1°; the field is read across
// 0 h or not, wider than 24 h or not, from a disc or from the settings'
// folder, with a zone of the field missing or not.
#include "CatalogFuzzTree.h"

#include "settings/Properties.h"
#include "catalog/CatalogExtractor.h"
#include "platform/CRuntime.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace fuzzing {

struct UcacLayout {
    int code;                  // catalog::CatalogUcac4 or CatalogUcac3
    const char* indexPath;     // relative to the tree
    std::size_t startBytes;    // the index's start numbers
    int zones;                 // zones of the index (entry bin * zones + zone - 1)
    const char* zonePattern;   // "u4b/z%03d": the zone files, relative to the tree
    int firstZone, lastZone;   // the zones of the field
    int inputZone, missingZone;
    const char* folder;        // the catalogue folder, relative to the tree
    std::string CProperties::*folderSetting;
};

// Writes the index as a whole table of start numbers of which only the
// field's zones hold anything: entries(bins, run) gives, bin after bin, the
// run bytes of those zones. The rest is a hole of zeros (the reader reads no
// other zone) and the counts after the table, which the reader never needs,
// are left out: a few kilobytes to write instead of megabytes.
template <class Entries>
void WriteUcacStarts(CatalogFuzzTree& tree, const UcacLayout& layout, Entries&& entries)
{
    const std::string path = tree.Write(layout.indexPath, "", 0);
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(layout.startBytes)) != 0)
        std::abort();
    const std::size_t run = 4 * static_cast<std::size_t>(layout.lastZone - layout.firstZone + 1);
    const std::size_t bins = layout.startBytes / 4 / static_cast<std::size_t>(layout.zones);
    const std::string bytes = entries(bins, run);
    for (std::size_t b = 0; b < bins; ++b) {
        const std::size_t at =
            4 * (b * static_cast<std::size_t>(layout.zones) + static_cast<std::size_t>(layout.firstZone - 1));
        if (::pwrite(fd, bytes.data() + b * run, run, static_cast<off_t>(at)) != static_cast<ssize_t>(run))
            std::abort();
    }
    ::close(fd);
}

inline void RunUcacFuzz(CatalogFuzzTree& tree, const std::uint8_t* data, std::size_t size, const UcacLayout& layout)
{
    const FuzzInput input(data, size);
    // The index is read whole (megabytes) whenever its file changes, so it
    // is rewritten only when the input asks: otherwise the fixed one stays
    // and the reader takes it from its memory, straight on to the zones.
    static bool fixedIndexInPlace = false;
    if (input.flags & 1) {
        const std::string index = Tiled(input.part, std::min(input.part.size(), layout.startBytes));
        tree.Write(layout.indexPath, index.data(), index.size());
        fixedIndexInPlace = false;
    } else if ((input.flags & 96) == 96) {
        WriteUcacStarts(tree, layout, [&](std::size_t bins, std::size_t run) { return Tiled(input.part, bins * run); });
        fixedIndexInPlace = false;
    } else if (!fixedIndexInPlace) {
        // Start numbers under which both fields read their zone files whole:
        // 0 up to the narrow field's centre (10 h) and from the field across
        // 0 h on, past the end of any file in between.
        WriteUcacStarts(tree, layout, [](std::size_t bins, std::size_t run) {
            std::string starts(bins * run, '\0');
            for (std::size_t b = 0; b < bins; ++b) {
                const double minutes = 1440.0 * static_cast<double>(b) / static_cast<double>(bins);
                if (minutes > 600.0 && minutes < 1433.0)
                    for (std::size_t at = b * run; at < (b + 1) * run; at += 4)
                        starts.replace(at, 4, "\xff\xff\xff\x7f", 4);
            }
            return starts;
        });
        fixedIndexInPlace = true;
    }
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
