/*
 * Turns the bytes of a sample file into records and puts their marks on an image frame.
 * ParseSampleRecords cuts the bytes into records, and PrepareSample fills in defaults, names the
 * image and counts the leading pixel records. A caller then marks the sample with MarkPixelSample,
 * or with PlaceCatalogueSample when sky positions must first be projected and aligned with the
 * stars on the frame. No state is kept between calls; the marks and, on a default plate, the
 * centre are written to the frame passed in.
 */
#include "measure/SampleFiles.h"

#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "frame/ImageFrame.h"
#include "measure/MeasurementProfile.h"
#include "platform/CRuntime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace measure {

namespace {

// Records that score an offset of the shift search.
constexpr std::size_t kScoredRecords = 15;

// Records are cut at the line feed, so a file with CR LF line ends leaves a CR that would become
// part of the image path.
std::string WithoutTrailingReturn(std::string text)
{
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

// The sky positions of the records at the epoch: RA [h], Dec [deg].
void MovedPositions(const std::vector<SampleRecord>& records, std::size_t count, double years,
                    std::vector<double>& ra, std::vector<double>& dec)
{
    ra.resize(count);
    dec.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& text = records[i].text;
        const double pmRa = platform::CrtAtof(TextColumns(text, 2, 8));
        const double pmDec = platform::CrtAtof(TextColumns(text, 11, 8));
        // Dec comes first because the RA step divides by the cosine of the moved Dec. At Dec 60,
        // 3.6 arc seconds a year over 10 years is 36 / (3600 * 0.5) = 0.02 degrees of RA, or about
        // 0.00133 h after the division by 15.
        dec[i] = records[i].values[1] + pmDec * years / 3600.0;
        ra[i] = (records[i].values[0] + pmRa * years / (3600.0 * std::cos(dec[i] * astro::pi / 180.0))) / 15.0;
    }
}

// The offset within ±w in both axes whose sum over the first scored
// positions of ln(darkest diagonal neighbour - background), where that is
// positive, is largest; the first of equal scores (dx outside, dy inside).
void BestShift(const CImageFrame& frame, const std::vector<double>& px, const std::vector<double>& py,
               std::size_t scored, int w, double background, int& bestDx, int& bestDy)
{
    // Any score beats this, even 0, so the first offset tried, (-w, -w), stays when no other
    // scores higher.
    double bestScore = -std::numeric_limits<double>::infinity();
    bestDx = -w;
    bestDy = -w;
    for (int dx = -w; dx <= w; ++dx) {
        for (int dy = -w; dy <= w; ++dy) {
            double score = 0;
            for (std::size_t i = 0; i < scored; ++i) {
                const int c = SaturatedFloor(px[i] + dx), r = SaturatedFloor(py[i] + dy);
                // The diagonal neighbours need a pixel on each side: on 100 columns c runs from 1
                // to 98. A position outside adds nothing to the score.
                if (c < 1 || c > frame.m_nCols - 2 || r < 1 || r > frame.m_nRows - 2)
                    continue;
                const double m = std::min(std::min(frame.GetPixel(r - 1, c - 1), frame.GetPixel(r - 1, c + 1)),
                                          std::min(frame.GetPixel(r + 1, c - 1), frame.GetPixel(r + 1, c + 1)));
                // The logarithm keeps one bright star from outweighing the others: an excess of
                // 100 adds 4.6, one of 10000 only 9.2. An excess between 0 and 1 lowers the score.
                if (m - background > 0)
                    score += std::log(m - background);
            }
            if (score > bestScore) {
                bestScore = score;
                bestDx = dx;
                bestDy = dy;
            }
        }
    }
}

} // namespace

std::vector<SampleRecord> ParseSampleRecords(const std::string& bytes)
{
    std::vector<SampleRecord> records;
    std::size_t pos = 0;
    // Fields are cut by byte count without looking for line feeds, so a line needs at least 27
    // bytes to keep its fields apart from the next line. Near the end the width shrinks to what is
    // left, and pos never passes the size.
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
        // Continues after the line feed even when the text was capped, so the excess of a long
        // line is dropped and not read as a new record.
        pos = lineFeed == std::string::npos ? bytes.size() : lineFeed + 1;
        r.catalogue = !r.text.empty() && r.text[0] == '0';
        records.push_back(std::move(r));
    }
    return records;
}

std::string TextColumns(const std::string& text, std::size_t first, std::size_t count)
{
    // substr throws when it starts beyond the end, so short texts are answered here.
    if (first >= text.size())
        return std::string();
    return text.substr(first, count);
}

Sample PrepareSample(const std::vector<SampleRecord>& records, int aperture)
{
    Sample sample;
    if (records.empty())
        return sample;
    const SampleRecord& first = records.front();
    sample.image = WithoutTrailingReturn(first.catalogue ? TextColumns(first.text, 29, std::string::npos) : first.text);
    sample.records = records;
    for (SampleRecord& r : sample.records) {
        if (!r.catalogue) {
            if (r.values[0] <= 0)
                r.values[0] = 10.0;
            if (r.values[1] <= 0)
                r.values[1] = 10.0;
        }
        if (r.values[2] <= 0)
            r.values[2] = aperture;
        // The flag stays set once a catalogue record is seen, so only the leading run is counted:
        // pixel, pixel, catalogue, pixel gives 2.
        sample.catalogue = sample.catalogue || r.catalogue;
        if (!sample.catalogue)
            ++sample.pixelRecords;
    }
    return sample;
}

void MarkPixelSample(CImageFrame& frame, const Sample& sample, bool linkPairs)
{
    for (std::size_t g = 0; g < sample.pixelRecords; ++g) {
        const SampleRecord& r = sample.records[g];
        frame.AddMarkedObject(r.values[0], r.values[1], r.values[2]);
        // Pairs are 0-1, 2-3 and so on; with an odd count the last record stays unlinked.
        if (linkPairs && g % 2 == 1)
            frame.AddCompanionLink(static_cast<int>(g), static_cast<int>(g - 1));
    }
}

void PlaceCatalogueSample(CImageFrame& frame, const Sample& sample, double mjd)
{
    const std::size_t count = std::min(kSampleKeptRecords, sample.records.size());
    const double years = (mjd - astro::ModifiedJulianDate(1, 1, 2000, 12.0)) / 365.25;
    std::vector<double> ra, dec;
    MovedPositions(sample.records, count, years, ra, dec);
    // The centre must be set before SkyToPixel projects the positions below.
    if (frame.m_bDefaultPlate) {
        double sumRa = 0, sumDec = 0;
        for (std::size_t i = 0; i < count; ++i) {
            sumRa += ra[i];
            sumDec += dec[i];
        }
        frame.m_dCentreRa = sumRa / count;
        frame.m_dCentreDec = sumDec / count;
    }
    std::vector<double> px(count), py(count);
    for (std::size_t i = 0; i < count; ++i)
        frame.SkyToPixel(ra[i], dec[i], px[i], py[i]);

    frame.EstimateBackgroundAndNoise(1, 1);
    int dx = 0, dy = 0;
    // Needs the background estimated just above. A default plate tries 2001 * 2001 offsets, about
    // 4 million, against 91 * 91 = 8281 otherwise, which is why few records are scored.
    BestShift(frame, px, py, std::min(kScoredRecords, count), frame.m_bDefaultPlate ? 1000 : 45,
              frame.m_dBackground, dx, dy);
    for (std::size_t i = 0; i < count; ++i) {
        double x = px[i] + dx, y = py[i] + dy;
        const double radius = sample.records[i].values[2];
        double cx = -1, cy = -1;
        frame.CentroidAboveMedian(SaturatedFloor(x), SaturatedFloor(y), SaturatedFloor(radius), cx, cy);
        // A cx still negative means no centroid, and the mark stays at its shifted position.
        if (cx >= 0) {
            x = cx;
            y = cy;
        }
        frame.AddMarkedObject(x, y, radius);
    }
}

} // namespace measure
