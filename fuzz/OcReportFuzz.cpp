// The O-C report's reading of "MpcReport.txt" from any bytes: lines taken or
// skipped, sorted into nights and objects, against a fixed place.
#include "ephem/OcReport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string report(reinterpret_cast<const char*>(data), size);
    bool complete = false;
    ephem::OcReportText(
        report,
        [](const std::string& object, const std::string&, int, int, int, double, double& ra, double& dec) {
            if (object.size() % 3 == 0)
                return 2;
            ra = 1.0;
            dec = -0.5;
            return 0;
        },
        nullptr, complete);
    return 0;
}
