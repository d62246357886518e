// Extract alone in this file: it names the six catalogue readers, which live
// beside the formats they read.
#include "catalog/CatalogExtractor.h"

namespace catalog {

int CCatalogExtractor::Extract(ExtractionRequest request)
{
    Readers readers;
    readers.Hipparcos = [this](const ExtractionRequest& r) { return ReadHipparcos(r); };
    readers.Tycho2 = [this](const ExtractionRequest& r) { return ReadTycho2(r); };
    readers.Usno = [this](const ExtractionRequest& r) { return ReadUsno(r); };
    readers.Ucac2 = [this](const ExtractionRequest& r) { return ReadUcac2(r); };
    readers.Ucac3 = [this](const ExtractionRequest& r) { return ReadUcac3(r); };
    readers.Ucac4 = [this](const ExtractionRequest& r) { return ReadUcac4(r); };
    return ExtractWith(std::move(request), readers);
}

} // namespace catalog
