// A '|'-separated answer of the catalogue service, converted as the
// downloader does while it arrives, and followed as a compressed stream: the
// first byte chooses the catalogue code ('5' to '9') and the size of the
// pieces the answer comes in. In pieces or whole, the same must come of it.
#include "downloader/AnswerConversion.h"
#include "downloader/CodedAnswerEnd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char code = static_cast<char>('5' + data[0] % 5);
    const std::size_t piece = 1 + data[0] / 5;
    const char* answer = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    std::size_t whole = 0, pieces = 0;
    const downloader::ConversionTally tally = downloader::ConvertBarAnswer(
        {answer, length}, {code, -1e9, 1e9}, [&](const catalog::CatalogStarRecord&) { ++whole; });
    downloader::BarAnswerConverter converter({code, -1e9, 1e9}, [&](const catalog::CatalogStarRecord&) { ++pieces; });
    downloader::CodedAnswerEnd end(1 << 20);
    for (std::size_t at = 0; at < length; at += piece) {
        converter.Feed(answer + at, std::min(piece, length - at));
        end.Feed(answer + at, std::min(piece, length - at));
    }
    converter.Finish();
    end.Result();
    const downloader::ConversionTally& fed = converter.Tally();
    if (whole != pieces || fed.Unread != tally.Unread || fed.Headerless != tally.Headerless ||
        fed.FirstUnreadLine != tally.FirstUnreadLine || fed.Rows != tally.Rows || fed.StopLine != tally.StopLine ||
        fed.Marked != tally.Marked)
        std::abort();
    return 0;
}
