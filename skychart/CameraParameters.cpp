/*
 * Turns a nominal sensor format such as 1/2.5 inch into millimetres and back, and asks the user
 * for a chart's camera values. DoModal fills a CameraDialogPrompt through Init, from sozv.bin and
 * the frame's own data, and hands it to the prompter. While the dialog is open, the change
 * handlers keep format and size in step as text. Accept parses that text, checks it and rewrites
 * sozv.bin, and DoModal then copies the result into the chart. The conversions interpolate between
 * neighbouring rows of kSensorFormats.
 */
#include "skychart/CameraParameters.h"

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cmath>

namespace skychart {

// The order matters: the searches below take row j - 1 as the larger neighbour of row j, so both
// the diagonal and num / den must fall from row to row. The loops also have the row count 12
// written out.
const SensorFormat kSensorFormats[12] = {
    {4, 3, 17.65, 13.25, 22},    {1, 1, 12.8, 9.6, 16},      {2, 3, 8.8, 6.6, 11},       {1, 1.7, 7.6, 5.7, 9.5},
    {1, 1.8, 7.167, 5.319, 8.9}, {1, 2, 6.4, 4.8, 8},        {1, 2.5, 5.8, 4.3, 7.2},    {1, 2.7, 5.27, 3.96, 6.6},
    {1, 3, 4.8, 3.6, 6},         {1, 3.2, 4.536, 3.416, 5.7}, {1, 3.6, 4, 3, 5},          {1, 6, 2.4, 1.7, 2.9},
};

namespace {

double Nominal(int i)
{
    return kSensorFormats[i].num / kSensorFormats[i].den * 25.4;
}
// Nominal size over real diagonal, which differs from row to row: 1/2.5 inch is 10.16 mm nominal
// for a 7.2 mm diagonal, a ratio of about 1.41.
double Ratio(int i)
{
    return Nominal(i) / kSensorFormats[i].diagonal;
}

// A NaN fails both comparisons, so it counts as out of range.
bool Within(double v, double lo, double hi)
{
    return v >= lo && v <= hi;
}

} // namespace

void FormatFromDiagonal(double D, std::string& num, std::string& den)
{
    int nearest = 0;
    for (int i = 1; i < 12; ++i)
        if (std::fabs(kSensorFormats[i].diagonal - D) < std::fabs(kSensorFormats[nearest].diagonal - D))
            nearest = i;
    const SensorFormat& n = kSensorFormats[nearest];
    // Within 5 % of a row the standard name is used: 5.8 x 4.3 mm has a diagonal of 7.22 and gives
    // 1/2.5.
    if (std::fabs(n.diagonal - D) / n.diagonal < 0.05) {
        num = platform::Format("%.0f", n.num);
        den = platform::Format("%.1f", n.den);
        return;
    }
    // Interpolates the ratio between the two rows around D. For D = 13, between 16 and 11 mm, r is
    // about 1.559 and F about 0.798 inch, written as 1/1.254.
    for (int j = 1; j < 12; ++j) {
        const double dj = kSensorFormats[j].diagonal, dp = kSensorFormats[j - 1].diagonal;
        if (dj <= D && D < dp) {
            const double r = Ratio(j - 1) + (Ratio(j) - Ratio(j - 1)) * (D - dp) / (dj - dp);
            const double F = D * r / 25.4;
            if (F > 1) {
                num = platform::Format("%.3f", F);
                den = "1";
            } else {
                num = "1";
                den = platform::Format("%.3f", 1 / F);
            }
            return;
        }
    }
    // Outside the table the ratio of the end row is kept: D = 30 gives 1.818/1.
    if (D >= kSensorFormats[0].diagonal) {
        num = platform::Format("%.3f", D * Ratio(0) / 25.4);
        den = "1";
    } else {
        num = "1";
        den = platform::Format("%.3f", 1 / (D * Ratio(11) / 25.4));
    }
}

// Later sources override earlier ones: built-in defaults, then sozv.bin, then the image. With exif
// set, cols and rows must already be filled in, since the sensor size is computed from them.
void CameraDialogPrompt::Init(const std::string& instrument, double frameFocal, bool exif, double pixelWidth,
                              double pixelHeight)
{
    // Focal length, format numerator, denominator, width, height: the order in which Accept writes
    // them.
    double values[5] = {6.0, 1.0, 2.5, 5.8, 4.3};
    platform::File file;
    if (file.TryOpen(platform::DataFolder() + "sozv.bin", platform::File::Mode::Read)) {
        const double lo[5] = {1, 0.01, 0.01, 0.01, 0.01}, hi[5] = {20000, 200, 200, 100, 100};
        for (int k = 0; k < 5; ++k) {
            double v = values[k];
            // A short or damaged file: each value out of range keeps its default.
            if (platform::ReadLE(file, v) && Within(v, lo[k], hi[k]))
                values[k] = v;
        }
        focal = platform::Format("%.2f", values[0]);
        formatNum = platform::Format("%.1f", values[1]);
        formatDen = platform::Format("%.2f", values[2]);
    } else {
        focal = "6";
        formatNum = "1";
        formatDen = "2.5";
    }
    double w = values[3], h = values[4];
    const std::size_t last = instrument.find_last_not_of(' ');
    camera = last == std::string::npos ? std::string() : instrument.substr(0, last + 1);
    // A frame without a focal length passes 0 and so keeps the stored one.
    if (frameFocal > 0.5)
        focal = platform::Format("%.2f", frameFocal);
    if (exif) {
        // The pixel sizes must be in millimetres, because the products go straight into the width
        // and height fields.
        w = cols * pixelWidth;
        h = rows * pixelHeight;
        edited = false;
    } else {
        edited = true;
    }
    // The format is derived from the size whatever was stored, so the fields agree when the dialog
    // opens.
    FormatFromDiagonal(std::sqrt(w * w + h * h), formatNum, formatDen);
    width = platform::Format("%.3f", w);
    height = platform::Format("%.3f", h);
}

// A format out of range, as while it is being typed, leaves width and height as they were, though
// the values already count as edited.
void CameraDialogPrompt::OnFormatChanged()
{
    edited = true;
    const double n = platform::CrtAtof(formatNum), d = platform::CrtAtof(formatDen);
    if (!Within(n, 0.1, 10) || !Within(d, 0.01, 100))
        return;
    int row = -1;
    for (int i = 0; i < 12; ++i)
        if (std::fabs(kSensorFormats[i].num - n) <= 0.01 && std::fabs(kSensorFormats[i].den - d) <= 0.001)
            row = i;
    // A standard format takes the table's own width and height, whatever the proportions of the
    // image.
    if (row >= 0) {
        width = platform::Format("%.3f", kSensorFormats[row].width);
        height = platform::Format("%.3f", kSensorFormats[row].height);
        return;
    }
    const double N = n * 25.4 / d;
    double D = 0;
    int found = -1;
    for (int j = 1; j < 12; ++j)
        if (Nominal(j) <= N && N < Nominal(j - 1))
            found = j;
    // Interpolates the diagonal over the nominal size: 1/1.25 is 20.32 mm, 0.4 of the way from row
    // 2 to row 1, so D = 11 + 0.4 * 5 = 13. FormatFromDiagonal interpolates the ratio instead, so
    // a round trip may differ slightly in the last digits.
    if (found > 0) {
        const int j = found;
        D = kSensorFormats[j].diagonal + (kSensorFormats[j - 1].diagonal - kSensorFormats[j].diagonal) *
                                             (N - Nominal(j)) / (Nominal(j - 1) - Nominal(j));
    } else if (N < Nominal(11)) {
        // Below the smallest format (the comparison with the largest one
        // sent every size under 4/3 inch here).
        D = N / Ratio(11);
    } else {
        D = N / Ratio(0);
    }
    // Splits the diagonal by the image's proportions: at 4:3 and D = 13 this gives 10.4 x 7.8 mm.
    // Without rows the sensor is taken as square.
    const double a = rows > 0 ? double(cols) / rows : 1.0;
    width = platform::Format("%.3f", a * D / std::sqrt(a * a + 1));
    height = platform::Format("%.3f", D / std::sqrt(a * a + 1));
}

void CameraDialogPrompt::OnSensorSizeChanged()
{
    edited = true;
    const double w = platform::CrtAtof(width), h = platform::CrtAtof(height);
    if (Within(w, 0.01, 100) && Within(h, 0.01, 100))
        FormatFromDiagonal(std::sqrt(w * w + h * h), formatNum, formatDen);
}

// The out parameters are written before they are checked, so after a refusal they may hold
// rejected values and the caller must not use them.
std::string CameraDialogPrompt::Accept(double& focalOut, double& numOut, double& denOut, double& widthOut,
                                       double& heightOut)
{
    // Cleared first, so a refusal after an earlier success does not leave the old values marked as
    // accepted.
    accepted = false;
    focalOut = platform::CrtAtof(focal);
    if (!Within(focalOut, 0.5, 1000))
        return "Error in Focal Length";
    numOut = platform::CrtAtof(formatNum);
    denOut = platform::CrtAtof(formatDen);
    widthOut = platform::CrtAtof(width);
    heightOut = platform::CrtAtof(height);
    if (!Within(numOut, 0.1, 10) || !Within(denOut, 0.01, 100) || !Within(widthOut, 0.01, 100) ||
        !Within(heightOut, 0.01, 100))
        return "Error in size of array";
    std::string bytes;
    for (double v : {focalOut, numOut, denOut, widthOut, heightOut})
        platform::AppendLE(bytes, v);
    platform::ReplaceFileAtomically(platform::DataFolder() + "sozv.bin", bytes);
    const double values[5] = {focalOut, numOut, denOut, widthOut, heightOut};
    std::copy(values, values + 5, taken);
    accepted = true;
    return {};
}

} // namespace skychart

#include "frame/ImageFrame.h"
#include "skychart/ConstellationChart.h"

// Returns 1 to go on and 2 for a cancel. A nonzero byte in dolg.bin, also assumed when the file is
// missing or empty, skips the dialog for an image with its own optics; that path leaves the
// chart's members untouched.
int CConstellationChart::DoModal()
{
    unsigned char dolg = 1;
    platform::File file;
    if (file.TryOpen(platform::DataFolder() + "dolg.bin", platform::File::Mode::Read) && file.Read(&dolg, 1) != 1)
        dolg = 1;
    const bool exif = m_pFrame && m_pFrame->m_bHasExifOptics;
    if (dolg != 0 && exif)
        return 1;
    skychart::CameraDialogPrompt prompt;
    prompt.chart = this;
    if (m_pFrame) {
        prompt.cols = m_pFrame->m_nCols;
        prompt.rows = m_pFrame->m_nRows;
        prompt.Init(m_pFrame->m_strInstrument, m_pFrame->m_dFocalLength, exif, m_pFrame->m_dPixelWidth,
                    m_pFrame->m_dPixelHeight);
    } else {
        prompt.Init("", 0, false, 0, 0);
    }
    m_bCameraConfirmed = 0;
    m_bCancelled = 0;
    // Init's verdict stands if the user cancels; after an accepted dialog it is read again, since
    // the handlers may have set it.
    m_bCameraEdited = prompt.edited;
    if (!platform::CurrentPrompter().RunDialog(skychart::CameraDialogPrompt::kDialogName, prompt)) {
        m_bCancelled = 1;
        return 2;
    }
    // The face keeps the dialog open on bad values and has then checked and
    // written the good ones; a face that closed without checking them is
    // checked here, and one that closed with bad values counts as a cancel.
    std::string error;
    if (prompt.accepted) {
        double* values[5] = {&m_dFocalLength, &m_dFormatNum, &m_dFormatDen, &m_dSensorWidth, &m_dSensorHeight};
        for (int k = 0; k < 5; ++k)
            *values[k] = prompt.taken[k];
    } else {
        error = prompt.Accept(m_dFocalLength, m_dFormatNum, m_dFormatDen, m_dSensorWidth, m_dSensorHeight);
    }
    if (!error.empty()) {
        platform::ShowMessage(error, platform::MessageButtons::Ok, platform::MessageIcon::Stop);
        m_bCancelled = 1;
        return 2;
    }
    m_bCameraEdited = prompt.edited;
    m_bCameraConfirmed = 1;
    return 1;
}
