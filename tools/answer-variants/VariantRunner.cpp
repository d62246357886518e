// Converts each answer of a variant table with the downloader's converter it
// is built against, and prints what came of it: a line "<id> <stars written>
// <lines counted>" per answer, then a line "r <ten values> <label>" per record
// (values as %.17g, the label's first five bytes in hex). Built against the
// converter before a change and after it, by compare.sh.
// Input (standard input): records of "<id> <code> <length>\n<bytes>".
#include "catalog/CatalogStarRecord.h"
#include "downloader/AnswerConversion.h"
#include "downloader/StarFieldRequest.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Every line the converter counts: those that do not read and, where it
// tells them apart, those under no header.
template <class Tally>
std::size_t Counted(const Tally& tally)
{
    if constexpr (requires { tally.Headerless; })
        return tally.Unread + tally.Headerless;
    else
        return tally.Unread;
}

} // namespace

int main()
{
    std::string id;
    char code = 0;
    std::size_t length = 0;
    while (std::cin >> id >> code >> length) {
        std::cin.get();
        std::string answer(length, '\0');
        std::cin.read(answer.data(), static_cast<std::streamsize>(length));
        std::vector<catalog::CatalogStarRecord> stars;
        const downloader::RecordSink sink = [&](const catalog::CatalogStarRecord& r) { stars.push_back(r); };
        const downloader::ConversionRange range{code, -100, 100};
        const auto tally = downloader::IsAsciiTableCode(code) ? downloader::ConvertAsciiAnswer(answer, range, sink)
                                                              : downloader::ConvertBarAnswer(answer, range, sink);
        std::printf("%s %zu %zu\n", id.c_str(), stars.size(), Counted(tally));
        for (const auto& r : stars)
            std::printf("r %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %02x%02x%02x%02x%02x\n",
                        r.RaMinutes, r.DecArcmin, r.PmRa, r.PmDec, r.Mag2, r.Mag1, r.ErrRa, r.ErrDec, r.ErrPmRa,
                        r.ErrPmDec, r.StarLabel[0], r.StarLabel[1], r.StarLabel[2], r.StarLabel[3], r.StarLabel[4]);
    }
    return 0;
}
