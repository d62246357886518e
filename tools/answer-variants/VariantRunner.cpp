// Converts each answer of a variant table with the downloader's converter it
// is built against, and prints what came of it: one line per answer, "<id>
// <stars written> <lines counted unread> <hash of the records>". Built twice,
// against the converter before a change and after it, by compare.sh.
// Input (standard input): records of "<id> <code> <length>\n<bytes>".
#include "catalog/CatalogStarRecord.h"
#include "downloader/AnswerConversion.h"
#include "downloader/StarFieldRequest.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::string id;
    char code = 0;
    std::size_t length = 0;
    while (std::cin >> id >> code >> length) {
        std::cin.get();
        std::string answer(length, '\0');
        std::cin.read(answer.data(), static_cast<std::streamsize>(length));
        std::uint64_t hash = 1469598103934665603ull;
        std::size_t stars = 0;
        const downloader::RecordSink sink = [&](const catalog::CatalogStarRecord& r) {
            for (unsigned char b : catalog::EncodeCatalogStarRecord(r))
                hash = (hash ^ b) * 1099511628211ull;
            ++stars;
        };
        const downloader::ConversionRange range{code, -100, 100};
        const downloader::ConversionTally tally = downloader::IsAsciiTableCode(code)
                                                      ? downloader::ConvertAsciiAnswer(answer, range, sink)
                                                      : downloader::ConvertBarAnswer(answer, range, sink);
        std::printf("%s %zu %zu %016llx\n", id.c_str(), stars, tally.Unread, static_cast<unsigned long long>(hash));
    }
    return 0;
}
