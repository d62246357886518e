// Date, time and header text of the image frame: the image-time question and
// the removal of the header's date and time cards.
#include "frame/ImageFrame.h"

#include <cstring>

void CImageFrame::CommentOutDateTimeCards()
{
    // Card by card, on the keyword only: a search through the whole text
    // would also hit EXPTIME and DATE inside values and comments, and losing
    // EXPTIME loses the exposure on the next read.
    static const char* const kPrefixes[] = {"DATE", "Date", "date", "TIME", "Time", "time"};
    const std::size_t cards = m_strHeader.size() / 80;
    for (std::size_t k = 0; k < cards; ++k) {
        char* card = m_strHeader.data() + 80 * k;
        for (const char* prefix : kPrefixes) {
            if (std::memcmp(card, prefix, 4) == 0) {
                std::memcpy(card, "COMMENT ", 8);
                break;
            }
        }
    }
}
