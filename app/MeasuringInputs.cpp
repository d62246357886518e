// Readers of the measuring commands' inputs: sample records, the
// designation label and the start pixel of a click measurement.
#include "app/MeasuringInputs.h"

#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"

#include <algorithm>
#include <climits>
#include <cmath>

std::string DesignationLabel(const std::string& number, const std::string& provisional, bool cometIndent)
{
    // An empty field is no designation either.
    if (!number.empty() && number != "00000")
        return "MP -        (" + number + ")";
    if (provisional.empty() || provisional == "0000000")
        return std::string();
    const char c = provisional[0];
    const bool comet = cometIndent && (c == 'P' || c == 'D' || c == 'C');
    return std::string(comet ? 5 : 13, ' ') + provisional;
}

void BrightestPixelNear(const CImageFrame& frame, int aperture, double floor, int& column, int& row)
{
    double best = floor;
    const long long c0 = column, r0 = row;
    for (int dc = -aperture; dc <= aperture; ++dc) {
        for (int dr = -aperture; dr <= aperture; ++dr) {
            const long long c = c0 + dc, r = r0 + dr;
            if (c < 0 || c >= frame.m_nCols || r < 0 || r >= frame.m_nRows)
                continue;
            const double v = frame.GetPixel(static_cast<int>(r), static_cast<int>(c));
            if (v > best) {
                best = v;
                column = static_cast<int>(c);
                row = static_cast<int>(r);
            }
        }
    }
}

void MeasureStartPixel(const CImageFrame& frame, double x, double y, int aperture, bool centring, int& column,
                       int& row)
{
    column = SaturatedFloor(x);
    row = SaturatedFloor(y);
    // Only a positive pixel moves the start.
    if (centring)
        BrightestPixelNear(frame, aperture, 0.0, column, row);
}

std::vector<SampleRecord> ParseSampleRecords(const std::string& bytes)
{
    std::vector<SampleRecord> records;
    std::size_t pos = 0;
    auto field = [&](std::size_t width) {
        const std::string text = bytes.substr(pos, std::min(width, bytes.size() - pos));
        pos += text.size();
        return platform::CrtAtof(text);
    };
    while (pos < bytes.size()) {
        SampleRecord r;
        r.values[0] = field(10);
        r.values[1] = field(11);
        r.values[2] = field(6);
        const std::size_t lineFeed = bytes.find('\n', pos);
        const std::size_t end = lineFeed == std::string::npos ? bytes.size() : lineFeed;
        r.text = bytes.substr(pos, std::min<std::size_t>(end - pos, 1256));
        pos = lineFeed == std::string::npos ? bytes.size() : lineFeed + 1;
        r.catalogue = !r.text.empty() && r.text[0] == '0';
        records.push_back(std::move(r));
    }
    return records;
}

std::string TextColumns(const std::string& text, std::size_t first, std::size_t count)
{
    if (first >= text.size())
        return std::string();
    return text.substr(first, count);
}
