// The card primitives of the FITS header text: find a card by its keyword,
// read its value as an integer, a real or a quoted text, and test for the END
// card. Every keyword the program reads from a header goes through these.
#include "frame/ImageFrame.h"

#include "platform/CRuntime.h"

#include <cstring>

namespace {

constexpr std::size_t kCard = 80;

// The value text of the card at offset for a keyword of n characters:
// columns n + 2 to 79 (column 80 is never part of it).
std::string ValueText(const std::string& header, int offset, std::size_t n)
{
    const std::size_t first = static_cast<std::size_t>(offset) + n + 1;
    const std::size_t end = static_cast<std::size_t>(offset) + kCard - 1;
    if (first >= end)
        return std::string();
    return header.substr(first, end - first);
}

} // namespace

int CImageFrame::FindCard(const std::string& header, const std::string& keyword)
{
    const std::size_t n = keyword.size();
    const std::size_t cards = header.size() / kCard;
    for (std::size_t k = 0; k < cards; ++k) {
        const std::size_t offset = k * kCard;
        // A keyword longer than a card is compared only as far as the text
        // goes; it then matches nothing.
        if (offset + n > header.size())
            break;
        if (std::memcmp(header.data() + offset, keyword.data(), n) == 0)
            return static_cast<int>(offset);
    }
    return -1;
}

void CImageFrame::ReadIntCard(const std::string& header, const std::string& keyword, int& value)
{
    const int offset = FindCard(header, keyword);
    if (offset >= 0)
        value = platform::CrtAtoi(ValueText(header, offset, keyword.size()));
}

void CImageFrame::ReadDoubleCard(const std::string& header, const std::string& keyword, double& value)
{
    const int offset = FindCard(header, keyword);
    if (offset >= 0)
        value = platform::CrtAtof(ValueText(header, offset, keyword.size()));
}

void CImageFrame::ReadStringCard(const std::string& header, const std::string& keyword, std::string& value)
{
    const int offset = FindCard(header, keyword);
    if (offset < 0)
        return;
    std::string text = ValueText(header, offset, keyword.size());
    const std::size_t first = text.find('\'');
    const std::size_t last = text.rfind('\'');
    if (first != std::string::npos && first < last)
        value = text.substr(first + 1, last - first - 1);
    else
        value = std::move(text);
}

bool CImageFrame::HasEndCard(const std::string& header)
{
    // The whole keyword field: testing "END" alone would end the header at
    // an ENDTIME or ENDING card and take the rest of it for pixels.
    return FindCard(header, "END     ") >= 0;
}
