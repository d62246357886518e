// The UCAC2 reader and the compaction on hostile files. The input's first
// part is the distribution file of zone 200 (Dec +9.5° to +10°); the rest,
// when the flags ask for the compact form, is cut into the compact data file
// and its two tables (lengths from its first bytes); or the compaction builds
// them from the discs first; or there is no compact form. The field around Dec +9.75° reads zone
// 200 (and 199 and 201, empty).
#include "CatalogFuzzTree.h"

#include "settings/Properties.h"
#include "catalog/CatalogExtractor.h"
#include "platform/CRuntime.h"
#include "platform/Folders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::CatalogFuzzTree tree("ucac2");
    static const bool ready = [] {
        for (int z = 108; z <= 288; ++z)
            tree.Write(platform::Format("data/ucac2/%dcd/u2/z%03d", z <= 182 ? 2 : 3, z), "", 0);
        return true;
    }();
    (void)ready;
    const fuzzing::FuzzInput input(data, size);
    tree.Write("data/ucac2/3cd/u2/z200", input.part.data(), input.part.size());
    CProperties settings;
    settings.m_strUcac2Folder1 = tree.Path("data/ucac2/1cd");
    settings.m_strUcac2Folder2 = tree.Path("data/ucac2/2cd");
    settings.m_strUcac2Folder3 = tree.Path("data/ucac2/3cd");
    if (input.flags & 1) {
        // The compact form from the input: three lengths, then the files.
        const std::string& rest = input.rest;
        std::size_t at = 0, lengths[2] = {};
        for (std::size_t& length : lengths) {
            length = rest.size() >= at + 2 ? (static_cast<unsigned char>(rest[at]) | static_cast<std::size_t>(static_cast<unsigned char>(rest[at + 1])) << 8) : 0;
            at += 2;
        }
        const std::string body = rest.size() > at ? rest.substr(at) : std::string();
        const std::size_t a = std::min(lengths[0], body.size()), b = std::min(lengths[1], body.size() - a);
        tree.Write("data/ucac2.dat", body.data(), a);
        tree.Write("data/ucac2sd.bin", body.data() + a, b);
        tree.Write("data/ucac2us.bin", body.data() + a + b, body.size() - a - b);
    } else if ((input.flags & 224) == 224) {
        catalog::CCatalogExtractor compaction(&settings);
        compaction.m_nSource = catalog::SourceHardDisc;
        compaction.CompactUcac2(catalog::ExtractionRequest{});
    } else {
        // No compact form: the reader takes the distribution files. The
        // compaction walks every zone (a second an input), so only one input
        // in eight asks for it.
        tree.Remove("data/ucac2.dat");
        tree.Remove("data/ucac2sd.bin");
        tree.Remove("data/ucac2us.bin");
    }
    catalog::ExtractionRequest request;
    request.Code = catalog::CatalogUcac2;
    request.RaCenter = input.flags & 2 ? 1435 : 600;
    request.RaSize = input.flags & 16 ? 2000 : 20;
    request.DecCenter = 585;
    request.DecSize = 40;
    request.MagMin = 0;
    request.MagMax = 30;
    request.Source = catalog::SourceHardDisc;
    catalog::CCatalogExtractor extractor(&settings);
    extractor.Extract(request);
    return 0;
}
