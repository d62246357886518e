// The USNO-A reader on a hostile zone: the input's first part is the
// accelerator file, the rest the data file of zone 12 (Dec 0° to +7.5°), in a
// folder of the 24 zones (the others empty); the field around Dec +0.5° reads
// zone 12 alone, or zones 11 and 12 when the flags ask, from a disc or from
// the settings' folder, without notices or with them.
#include "CatalogFuzzTree.h"

#include "settings/Properties.h"
#include "catalog/CatalogExtractor.h"
#include "platform/CRuntime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::CatalogFuzzTree tree("usno");
    static const bool ready = [] {
        for (int i = 0; i < 24; ++i)
            for (const char* ext : {".cat", ".acc"})
                tree.Write(platform::Format("usno/zone%04d", i * 75) + ext, "", 0);
        return true;
    }();
    (void)ready;
    const fuzzing::FuzzInput input(data, size);
    tree.Write("usno/zone0900.acc", input.part.data(), input.part.size());
    tree.Write("usno/zone0900.cat", input.rest.data(), input.rest.size());
    if (input.flags & 8)
        tree.Remove("usno/zone0825.acc"); // a zone's accelerator missing
    else
        tree.Write("usno/zone0825.acc", "", 0);
    CProperties settings;
    settings.m_strUsnoFolder = tree.Path("usno");
    catalog::ExtractionRequest request;
    request.Code = catalog::CatalogUsnoA;
    request.RaCenter = input.flags & 2 ? 1435 : 600;
    request.RaSize = input.flags & 16 ? 2000 : 20;
    request.DecCenter = input.flags & 32 ? 0 : 30;
    request.DecSize = 40;
    request.MagMin = 0;
    request.MagMax = 30;
    request.Source = input.flags & 4 ? catalog::SourceDisc : catalog::SourceHardDisc;
    request.Folder = tree.Path("usno");
    catalog::CCatalogExtractor extractor(&settings);
    extractor.m_bScanDrives = (input.flags & 64) != 0;
    extractor.Extract(request);
    return 0;
}
