// An HTML answer with an ascii table, converted as the downloader does while
// it arrives, in pieces, and whole, with its star count, its closing body tag
// and whether it is an HTML page: the first byte chooses the catalogue code
// ('2' to '4') and the size of the pieces. Both ways must give the same.
#include "downloader/AnswerConversion.h"
#include "downloader/AnswerReaders.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char code = static_cast<char>('2' + data[0] % 3);
    const std::size_t piece = 1 + data[0] / 3;
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t whole = 0, pieces = 0;
    const downloader::ConversionTally tally =
        downloader::ConvertAsciiAnswer(answer, {code, -1e9, 1e9}, [&](const catalog::CatalogStarRecord&) { ++whole; });
    downloader::AsciiAnswerConverter converter({code, -1e9, 1e9}, [&](const catalog::CatalogStarRecord&) { ++pieces; });
    for (std::size_t at = 0; at < answer.size(); at += piece)
        converter.Feed(answer.data() + at, std::min(piece, answer.size() - at));
    converter.Finish();
    const downloader::ConversionTally fed = converter.Tally();
    if (whole != pieces || fed.Unread != tally.Unread || fed.Headerless != tally.Headerless ||
        fed.FirstUnreadLine != tally.FirstUnreadLine || fed.Rows != tally.Rows || fed.StopLine != tally.StopLine ||
        fed.StatedCount != tally.StatedCount || fed.Marked != tally.Marked ||
        converter.Page().BodyClosed() != downloader::HasClosingBodyTag(answer))
        std::abort();
    downloader::AsciiStarCount(answer);
    downloader::LooksLikeHtmlPage(answer);
    return 0;
}
