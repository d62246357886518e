// An HTML answer with an ascii table, converted as the downloader does at its
// end, its star count as shown while it arrives, the search for its closing
// body tag and whether it is an HTML page: the first byte chooses the
// catalogue code ('2' to '4').
#include "downloader/AnswerConversion.h"
#include "downloader/AnswerReaders.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char code = static_cast<char>('2' + data[0] % 3);
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);
    downloader::ConvertAsciiAnswer(answer, {code, -1e9, 1e9}, [](const catalog::CatalogStarRecord&) {});
    downloader::AsciiStarCount(answer);
    downloader::HasClosingBodyTag(answer);
    downloader::LooksLikeHtmlPage(answer);
    return 0;
}
