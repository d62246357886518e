// The card writers of the FITS header text: one 80-character value or
// comment card replaced in place or inserted before the END card, and the
// removal of cards.
#include "frame/ImageFrame.h"
#include "frame/io/FitsWriting.h"

#include "platform/CRuntime.h"

#include <cmath>

namespace {

constexpr std::size_t kCard = 80;
constexpr std::size_t kNumberWidth = 20;
constexpr std::size_t kValueField = 70;
// The longest text whose closing quote stays inside the card where the
// program's own card reader sees it: column 79 (its value text ends there),
// so that a text written is read back as written, by this program and by
// every FITS reader.
constexpr std::size_t kMaxText = 67;

// The number text right-aligned in the 20 columns 11 to 30, then blanks.
std::string NumberField(std::string number)
{
    if (number.size() < kNumberWidth)
        number.insert(0, kNumberWidth - number.size(), ' ');
    number.resize(kValueField, ' ');
    return number;
}

// A real in at most 20 characters. The fixed form is cut to 20 characters
// while that only drops decimals; a value whose integer part does not fit
// takes the exponent form with as many digits as fit, since a cut integer
// part would be a plainly different number. A value that is not finite has
// no FITS form: the field stays blank (the undefined value).
std::string RealText(const char* format, double value)
{
    if (!std::isfinite(value))
        return std::string();
    std::string text = platform::Format(format, value);
    if (text.size() <= kNumberWidth)
        return text;
    const std::size_t point = text.find('.');
    if (point != std::string::npos && point < kNumberWidth)
        return text.substr(0, kNumberWidth);
    for (int digits = 15; digits > 0; --digits) {
        text = platform::Format("%.*E", digits, value);
        if (text.size() <= kNumberWidth)
            return text;
    }
    return text.substr(0, kNumberWidth);
}

// Where a new card goes: the offset of the first END card, or the end of the
// last whole card of a text without one.
std::size_t InsertionPoint(const std::string& header)
{
    const int end = CImageFrame::FindCard(header, "END     ");
    if (end >= 0)
        return static_cast<std::size_t>(end);
    return header.size() / kCard * kCard;
}

void AppendBeforeEnd(std::string& header, const std::string& card)
{
    header.resize(InsertionPoint(header));
    header += card;
    header += "END";
    header.append(kCard - 3, ' ');
}

std::string KeywordField(const std::string& keyword)
{
    std::string k = keyword.substr(0, 8);
    k.resize(8, ' ');
    return k;
}

void SetValueCard(std::string& header, const std::string& keyword, const std::string& field)
{
    // The keyword as a whole field: "RA" must not find "RANGE" or "RA---TAN".
    // A card after the END card is left-over fill, not part of the header.
    const int offset = CImageFrame::FindCard(header, KeywordField(keyword));
    if (offset >= 0 && static_cast<std::size_t>(offset) < InsertionPoint(header)) {
        // "= " is rewritten too: the card then is a value card whatever it was.
        header.replace(static_cast<std::size_t>(offset) + 8, 2, "= ");
        header.replace(static_cast<std::size_t>(offset) + 10, kValueField, field);
        return;
    }
    AppendBeforeEnd(header, KeywordField(keyword) + "= " + field);
}

} // namespace

void CImageFrame::SetStringCard(std::string& header, const std::string& keyword, const std::string& text)
{
    // A longer text would push the closing quote out of the card.
    std::string field = "'" + text.substr(0, kMaxText) + "'";
    field.resize(kValueField, ' ');
    SetValueCard(header, keyword, field);
}

void CImageFrame::SetIntCard(std::string& header, const std::string& keyword, std::int32_t value)
{
    SetValueCard(header, keyword, NumberField(platform::Format("%d", value)));
}

void CImageFrame::SetDoubleCard(std::string& header, const std::string& keyword, double value)
{
    SetValueCard(header, keyword, NumberField(RealText("%f", value)));
}

void CImageFrame::SetPreciseDoubleCard(std::string& header, const std::string& keyword, double value)
{
    SetValueCard(header, keyword, NumberField(RealText("%20.17f", value)));
}

void CImageFrame::SetCommentCard(std::string& header, const std::string& comment)
{
    std::string card = "COMMENT  " + comment;
    card.resize(kCard, ' ');
    AppendBeforeEnd(header, card);
}

namespace frame {

void AppendHistoryCard(std::string& header, const std::string& text)
{
    std::string card = "HISTORY " + text.substr(0, kCard - 8);
    card.resize(kCard, ' ');
    AppendBeforeEnd(header, card);
}

int RemoveCards(std::string& header, const std::string& keyword)
{
    const std::string key = KeywordField(keyword);
    int removed = 0;
    std::size_t offset = 0;
    while (offset + kCard <= header.size()) {
        if (header.compare(offset, 8, key) == 0) {
            header.erase(offset, kCard);
            ++removed;
        } else {
            offset += kCard;
        }
    }
    return removed;
}

} // namespace frame
