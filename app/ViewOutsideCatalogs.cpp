// Call point of the outside catalogue programs (the external catalogue
// module and the stars downloader), their start and the wait for them. Not
// built: the user is told, and nothing waits.
#include "app/OrvelaView.h"

#include "catalog/CatalogExtractor.h"
#include "platform/Prompter.h"

namespace {

void ReportNotAvailable()
{
    platform::ShowMessage("Outside catalogue programs are not available.", platform::MessageButtons::Ok,
                          platform::MessageIcon::Stop);
}

} // namespace

void CorvelaView::StartCatalogModule(const std::string&, std::int64_t, double, double, const CImageFrame&, double)
{
    ReportNotAvailable();
}

void CorvelaView::StartStarsDownloader(const catalog::ExtractionRequest&)
{
    ReportNotAvailable();
}
