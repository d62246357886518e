// Date, time and header text of the image frame: the image-time question and
// the removal of the header's date and time cards.
#include "frame/ImageFrame.h"
#include "frame/io/ImageReaderSupport.h"

#include "astro/Dates.h"
#include "frame/ImageTimePrompt.h"
#include "platform/CRuntime.h"
#include "platform/FileTimes.h"
#include "platform/Prompter.h"
#include "platform/Years.h"

#include <algorithm>
#include <cstring>

void CImageFrame::AskDateTime()
{
    frame::ImageTimePrompt data;
    if (m_nYear < 1) {
        // No date in the file: propose the day the file was last written, and
        // keep that day even when the user cancels.
        const platform::LocalTime t = platform::ToLocalTime(m_fileStatus.modifiedTime);
        data.day = t.day;
        data.month = t.month;
        data.year = t.year;
        m_dJulianDate = astro::ModifiedJulianDate(t.day, t.month, t.year, 12.0);
    } else {
        data.day = m_nDay;
        data.month = m_nMonth;
        data.year = m_nYear;
    }
    data.hour = m_nHour;
    data.minute = m_nMinute;
    data.second = m_dSecond;
    data.exposure = m_nExposure / 100.0;

    if (!platform::CurrentPrompter().RunDialog(frame::ImageTimePrompt::kDialogName, data))
        return;

    m_nExposure = platform::TruncToInt(data.exposure * 100.0);
    frame::SetObservationTime(*this, data.day, data.month, platform::CompleteYear(data.year, 50, 99), data.hour,
                              data.minute, data.second);
}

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
