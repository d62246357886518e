// Construction and attachment of the fitter: const62.dt, the matrix from
// pixel offsets to separation components, and the frame, window and settings
// of the next measurements.
#include "measure/ProfileFitter.h"

#include "frame/ImageFrame.h"
#include "measure/MeasurementRecord.h"

#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"

#include <string>

CProfileFitter::CProfileFitter()
{
    ReadPixelToSky(platform::DataFolder() + "const62.dt", m_dPixelToSky);
}

CProfileFitter::CProfileFitter(const double pixelToSky[4])
{
    for (int i = 0; i < 4; ++i)
        m_dPixelToSky[i] = pixelToSky[i];
}

void CProfileFitter::Attach(CImageFrame* frame, ProfileGraphTarget* profileGraph, CProperties* settings)
{
    m_pFrame = frame;
    m_pProfileGraph = profileGraph;
    m_pSettings = settings;
    m_nIterationLimit = 200;
}

void CProfileFitter::WritePixelMillimetres(double x, double y, platform::File& file) const
{
    file.Write(measure::FormatMillimetreRecord(m_pFrame->m_dXPosition, m_pFrame->m_dYPosition, x, y));
}

void CProfileFitter::ReadPixelToSky(const std::string& path, double matrix[4])
{
    platform::File file(path, platform::File::Mode::Read);
    constexpr std::size_t kFirst = 23, kOther = 24, kSize = kFirst + 4 * kOther;
    char bytes[kSize];
    if (file.Read(bytes, kSize) != kSize)
        throw platform::FileError(path, "shorter than its five number fields (119 bytes)");
    double field[5];
    std::size_t offset = 0;
    for (int f = 0; f < 5; ++f) {
        const std::size_t width = f == 0 ? kFirst : kOther;
        // Each field is read on its own: a number never runs into the next field.
        field[f] = platform::CrtAtof(std::string(bytes + offset, width));
        offset += width;
    }
    matrix[0] = field[0];
    matrix[1] = field[1];
    matrix[2] = field[3];
    matrix[3] = field[4];
}
