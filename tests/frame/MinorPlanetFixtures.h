#pragma once
// Shared by the tests of the minor-planet files: a solved synthetic frame
// with bright spots where the test puts its objects, a temporary DataFolder,
// and a drive map whose D: is a folder of the test.
#include "frame/ImageFrame.h"

#include "SyntheticFrames.h"
#include "WcsPlates.h"
#include "platform/Folders.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace minor_planet_fixtures {

// A 160 × 120 frame of type 16 at background 100, solved with a plate of
// 2"/px turned by 10 degrees about RA 6.5 h, Dec +20 at pixel (80, 60),
// dated 2026-03-15 22:30:00 with a 120 s exposure.
inline void MakeSolvedFrame(CImageFrame& f)
{
    synthetic::Fill(f, 16, 120, 160, [](int, int) { return 100.0; });
    wcs_plates::Solve(f, wcs_plates::MakePlate(2.0, 10, false, 0, 80, 60), 6.5, 20);
    f.m_nYear = 2026, f.m_nMonth = 3, f.m_nDay = 15;
    f.m_nHour = 22, f.m_nMinute = 30, f.m_dSecond = 0;
    f.m_nExposure = 12000;
}

// RA [h] and Dec [deg] of pixel (x, y) of that frame, by the plate alone.
inline void SkyOf(const CImageFrame& f, double x, double y, double& ra, double& dec)
{
    wcs_plates::PlateToSky(f.m_plate, f.m_dCentreRa, f.m_dCentreDec, x, y, ra, dec);
    ra /= 15;
}

// A temporary DataFolder and drive map ([Drives] D= the folder "d" inside),
// both put back at the end.
struct MinorPlanetFolders : ::testing::Test {
    testing_support::TempFolder dir{"mp"};
    std::string previousData;
    std::string previousRegistry;
    bool hadRegistry = false;

    void SetUp() override
    {
        previousData = platform::DataFolder();
        platform::SetDataFolder(dir.MakeFolder("data"));
        dir.MakeFolder("d");
        if (const char* old = std::getenv("ORVELA_REGISTRY")) {
            hadRegistry = true;
            previousRegistry = old;
        }
        const std::string ini = dir.Write("registry.ini", "[Drives]\nD=" + (dir / "d") + "\n");
        ::setenv("ORVELA_REGISTRY", ini.c_str(), 1);
    }
    void TearDown() override
    {
        platform::SetDataFolder(previousData);
        if (hadRegistry)
            ::setenv("ORVELA_REGISTRY", previousRegistry.c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
    }
    std::string Data(const std::string& name) const { return platform::DataFolder() + name; }
    void WriteData(const std::string& name, const std::string& bytes) const
    {
        dir.Write("data/" + name, bytes);
    }
    static bool Exists(const std::string& path) { return std::ifstream(path).good(); }
    static std::string Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

} // namespace minor_planet_fixtures
