/*
 * Groundwork shared by the image readers: clearing a frame, refusing impossible sizes, and filling
 * in the observation date and display range. A reader resets the frame first, checks the announced
 * size before allocating, and sets the value range once the pixels are read. Everything is kept in
 * the CImageFrame passed in.
 */
#include "frame/io/ImageReaderSupport.h"

#include "astro/Dates.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/FileTimes.h"

#include <algorithm>

namespace frame {

bool ImageSizeAcceptable(std::int64_t rows, std::int64_t cols)
{
    // The row limit is tested before the product is formed: at most 2^26 rows times a 32-bit cols
    // stays within 2^58, so the multiplication cannot overflow.
    return rows >= 1 && cols >= 1 && rows <= kMaxReaderRows && rows * cols <= kMaxReaderPixels;
}

bool FileCanHoldPixels(std::int64_t fileLength, std::int64_t dataStart, std::int64_t leastBytes)
{
    // A negative start counts as 0, and a start past the end of the file leaves 0 bytes held.
    const std::int64_t held = std::max<std::int64_t>(0, fileLength - std::max<std::int64_t>(0, dataStart));
    // For 4096 x 4096 pixels of 2 bytes, leastBytes is 33554432, above the allowance, so at least
    // 524288 bytes must be present.
    return leastBytes <= kCutFileAllowance || leastBytes / kCutFileFactor <= held;
}

void ResetImageFields(CImageFrame& f)
{
    f.FreePixels();
    f.m_dBZero = 0;
    f.m_dBScale = 1;
    f.m_nSbigFileVersion = 0;
    f.m_nSbigDataVersion = 0;
    f.m_nExposure = 0;
    f.m_dFocalLength = 0;
    f.m_dAperture = 0;
    f.m_dResponse = 0;
    f.m_dDisplayBackground = 0;
    f.m_dDisplayRange = 0;
    f.m_nRows = 0;
    f.m_nCols = 0;
    f.m_nHour = 0;
    f.m_nMinute = 0;
    f.m_dSecond = 0;
    f.m_nExposureState = 0;
    f.m_dTemperature = 0;
    f.m_nSnapshots = 0;
    f.m_nEachSnapshot = 0;
    f.m_nPedestal = 0;
    f.m_dElectronsPerAdu = 0;
    f.m_nSaturation = 0;
    f.m_nReadoutMode = 0;
    f.m_nTrackTime = 0;
    for (std::string* text : {&f.m_strNote, &f.m_strHistory, &f.m_strObserver, &f.m_strUser1, &f.m_strUser2,
                              &f.m_strUser3, &f.m_strUser4, &f.m_strFilter, &f.m_strInstrument,
                              &f.m_strTelescope, &f.m_strObservatory, &f.m_strObject, &f.m_strTimeEnd,
                              &f.m_strOrigin, &f.m_strRa, &f.m_strDec})
        text->clear();
    f.m_nRaCard = 0;
    f.m_nDeCard = 0;
    f.m_nCcdU = 0;
    f.m_nCcdS = 0;
    f.m_nRaHours = 0;
    f.m_nRaMinutes = 0;
    f.m_dRaSeconds = 0;
    f.m_nDecDegrees = 0;
    f.m_nDecMinutes = 0;
    f.m_dDecSeconds = 0;
    // A size of 1 stands for "not given": ReadJpeg takes an EXIF size only while it is 1, and
    // BuildFitsHeader then writes no card.
    f.m_dPixelWidth = 1.0;
    f.m_dPixelHeight = 1.0;
    f.m_dMaxValue = 65535;
    f.m_nPartLeft = 0;
    f.m_nPartTop = 0;
}

void ResetForNewImage(CImageFrame& f, const std::string& path, int bitpix)
{
    ResetImageFields(f);
    f.m_bLoaded = 0;
    f.ClearLists();
    f.m_strPath = path;
    f.m_nBitpix = bitpix;
}

void TakeCreationTime(CImageFrame& f, const std::string& path)
{
    platform::FileTime created;
    if (!platform::CreationTime(path, created))
        return;
    const platform::LocalTime t = platform::ToLocalTime(created);
    SetObservationTime(f, t.day, t.month, t.year, t.hour, t.minute, t.second);
}

std::string BlanksToZeros(std::string text)
{
    std::replace(text.begin(), text.end(), ' ', '0');
    return text;
}

void SetObservationTime(CImageFrame& f, int day, int month, int year, int hour, int minute, double second)
{
    f.m_nDay = day;
    f.m_nMonth = month;
    f.m_nYear = year;
    f.m_nHour = hour;
    f.m_nMinute = minute;
    f.m_dSecond = second;
    // The time of day does not enter this value; it stays in the hour, minute and second fields.
    f.m_dJulianDate = astro::ModifiedJulianDate(day, month, year, 12.0);
    SetDateTexts(f);
}

void SetDateTexts(CImageFrame& f)
{
    f.m_strDate = BlanksToZeros(platform::Format("%4d-%2d-%2d", f.m_nYear, f.m_nMonth, f.m_nDay));
    // 4.6 s prints as " 5" and becomes "05".
    f.m_strTime = BlanksToZeros(platform::Format("%2d:%2d:%2.0f", f.m_nHour, f.m_nMinute, f.m_dSecond));
}

void SetValueRange(CImageFrame& f, double low, double high)
{
    f.m_dMaxValue = high;
    f.m_dMinValue = low;
    f.m_dDisplayBackground = low;
    // Values from 100 to 4000 give background 100 and range 3900; an image of one value gives
    // range 0.
    f.m_dDisplayRange = high - low;
}

} // namespace frame
