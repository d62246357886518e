// Files the FITS writer wrote, judged by astropy (Debian's python3, once per
// run for all of them): every file passes verify('exception'); the pixels
// of every type read back as the frame's physical values; and wcslib
// (astropy.wcs) places every pixel of frames with rotations 0, 30 and 180
// degrees, a mirrored and a skewed plate, near the pole and across RA 0,
// where the frame's plate constants place it, to 0.01 pixel over the whole
// frame. The WCS cards come from every path that writes them: a new header,
// SaveWcs in place, SaveWcs rewriting a full header, a partially loaded
// frame, and a real frame whose header held another solution with SIP
// distortion terms.
#include "FitsFixtures.h"
#include "SyntheticFrames.h"
#include "TestData.h"
#include "WcsPlates.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "frame/io/FitsWcs.h"
#include "frame/io/PartLoadPrompt.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace fits_fixtures;
using namespace wcs_plates;
using testing_support::TempFolder;

namespace {

struct SkyCase {
    std::string path;
    FramePlateConstants plate; // in the file's pixels
    double raHours = 0, decDegrees = 0;
    int cols = 0, rows = 0;
};

class Requests {
public:
    explicit Requests(const TempFolder& dir) : m_dir(dir) {}

    void Verify(const std::string& path) { m_lines += "verify " + path + "\n"; }

    // The physical values the frame holds, for astropy to compare with.
    void Pixels(const CImageFrame& f)
    {
        const std::string expect = f.m_strPath + ".expect";
        std::ofstream out(expect, std::ios::binary);
        for (int r = 0; r < f.m_nRows; ++r)
            for (int c = 0; c < f.m_nCols; ++c) {
                const double v = f.GetPixel(r, c);
                out.write(reinterpret_cast<const char*>(&v), sizeof v);
            }
        m_lines += "pixels " + f.m_strPath + " " + expect + "\n";
    }

    // A 9 × 9 grid over the whole frame, corners included.
    void Sky(const SkyCase& c)
    {
        const std::string points = c.path + ".points";
        std::ofstream out(points);
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j)
                out << (c.cols - 1) * j / 8.0 << " " << (c.rows - 1) * i / 8.0 << "\n";
        m_lines += "wcs " + c.path + " " + points + "\n";
        m_sky[c.path] = c;
    }

    // Runs the oracle once; returns its output lines.
    std::vector<std::string> Run() const
    {
        const std::string list = m_dir / "requests.txt";
        std::ofstream(list) << m_lines;
        const char* source = std::getenv("ORVELA_SOURCE_DIR");
        EXPECT_TRUE(source && *source) << "ORVELA_SOURCE_DIR is not set: run the tests through ctest";
        const std::string command = "/usr/bin/python3 " + std::string(source ? source : ".") +
                                    "/tests/frame/fits_write_oracle.py " + list + " 2>&1";
        std::vector<std::string> lines;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            ADD_FAILURE() << "cannot start " << command;
            return lines;
        }
        char buffer[4096];
        std::string text;
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        const int status = ::pclose(pipe);
        EXPECT_EQ(status, 0) << "the astropy oracle failed (python3-astropy under /usr/bin/python3 is needed):\n"
                             << text;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    const std::map<std::string, SkyCase>& SkyCases() const { return m_sky; }
    const std::string& Lines() const { return m_lines; }

private:
    const TempFolder& m_dir;
    std::string m_lines;
    std::map<std::string, SkyCase> m_sky;
};

// Stored values of each type with the type's extremes (and NaN for reals).
double Stored(int bitpix, int r, int c)
{
    const int k = r * 37 + c;
    switch (bitpix) {
    case 8: return k == 1 ? 255 : (k * 37) % 256;
    case 16: return k == 0 ? -32768 : k == 1 ? 32767 : (k * 1237) % 65536 - 32768;
    case 17: return k == 0 ? 0 : k == 1 ? 65535 : (k * 2311) % 65536;
    case 32: return k == 0 ? -2147483648.0 : k == 1 ? 2147483647.0 : k * 1234567.0 - 1e9;
    case 64: return k == 0 ? -9223372036854775808.0 : k * 1.0e15 + 7;
    case -32:
        return k == 0 ? std::numeric_limits<double>::quiet_NaN() : k == 1 ? 3.4028234663852886e38 : k * 0.1f - 30;
    default:
        return k == 0 ? std::numeric_limits<double>::quiet_NaN() : k == 1 ? -1.7976931348623157e308 : k * 1e-3 - 0.5;
    }
}

TEST(FitsWriteOracle, AstropyVerifiesEveryFileAndWcslibPlacesEveryPixel)
{
    TempFolder dir{"fitsoracle"};
    platform::SetDataFolder(dir.Folder());
    Requests requests(dir);

    // Every pixel type through SaveFits.
    for (int bitpix : {8, 16, 17, 32, 64, -32, -64}) {
        CImageFrame f;
        synthetic::Fill(f, bitpix, 23, 37, [&](int r, int c) { return Stored(bitpix, r, c); },
                        bitpix == 16 ? 10 : 0, bitpix == 16 ? 2.5 : 1);
        f.m_strObserver = std::string(80, 'o'); // cut to fit its card
        f.m_strPath = dir / ("pixels" + std::to_string(bitpix) + ".fits");
        ASSERT_EQ(f.SaveFits(), 0) << bitpix;
        requests.Verify(f.m_strPath);
        requests.Pixels(f);
    }

    // New headers with the WCS card set: a frame with a plate solution and
    // a measured object.
    struct Plate {
        const char* name;
        FramePlateConstants plate;
        double ra, dec;
    };
    const Plate plates[] = {
        {"rot0", MakePlate(10, 0, false, 0, 512, 384), 10.5, 30.25},
        {"rot30", MakePlate(10, 30, false, 0, 100, 700), 3.25, -45.5},
        {"rot180", MakePlate(10, 180, false, 0, -300, 900), 20.0, 5.0},
        {"mirrored", MakePlate(8, -12.5, true, 0, 512, 384), 7.75, 60.0},
        {"skewed", MakePlate(9, 117, false, 0.002, 600, 300), 12.0, -10.0},
        {"pole", MakePlate(10, 40, false, 0, 512, 384), 2.5, 89.5},
        {"wrap", MakePlate(10, 0, false, 0, 512, 384), 23.99, -40.0},
    };
    const int cols = 1024, rows = 768;
    for (const Plate& p : plates) {
        CImageFrame f;
        synthetic::Fill(f, 16, rows, cols, [](int r, int c) { return (r + c) % 1000; });
        Solve(f, p.plate, p.ra, p.dec);
        f.AddMeasuredObject(10, 10, 1, 1, 1, 1, 1, 1, -1, 0, 0);
        f.m_strPath = dir / (std::string("new-") + p.name + ".fits");
        ASSERT_EQ(f.SaveFits(), 0) << p.name;
        requests.Verify(f.m_strPath);
        requests.Sky({f.m_strPath, p.plate, p.ra, p.dec, cols, rows});
    }

    // SaveWcs in place and with a rewrite of a full header.
    for (bool full : {false, true}) {
        const std::string path = dir / (full ? "savewcs-full.fits" : "savewcs-room.fits");
        CImageFrame plain;
        synthetic::Fill(plain, 16, rows, cols, [](int r, int c) { return r - c; });
        plain.m_strPath = path;
        if (full) {
            // Comments up to the last slot of the block (the save adds one).
            plain.BuildFitsHeader();
            while (CImageFrame::FindCard(plain.m_strHeader, "END     ") / 80 < 34)
                CImageFrame::SetCommentCard(plain.m_strHeader, "filler");
        }
        ASSERT_EQ(plain.SaveFits(), 0);
        CImageFrame f;
        ASSERT_EQ(f.ReadFits(path), 0);
        Solve(f, plates[1].plate, plates[1].ra, plates[1].dec);
        EXPECT_EQ(f.SaveWcs(1), full ? WcsSaveResult::HeaderRewritten : WcsSaveResult::WrittenInPlace);
        requests.Verify(path);
        requests.Sky({path, plates[1].plate, plates[1].ra, plates[1].dec, cols, rows});
    }

    // A partially loaded frame: the file gets the plate in its own pixels.
    {
        const std::string path = dir / "partial.fits";
        CImageFrame plain;
        synthetic::Fill(plain, 16, rows, cols, [](int r, int c) { return r + c; });
        plain.m_strPath = path;
        ASSERT_EQ(plain.SaveFits(), 0);
        CProperties settings;
        settings.m_bLoadPartOfImage = 1;
        platform::ScriptedPrompter script;
        script.AnswerDialog<frame::PartLoadPrompt>(frame::PartLoadPrompt::kDialogName,
                                                      [](frame::PartLoadPrompt& d) {
                                                          d.left = 300;
                                                          d.top = 200;
                                                          d.width = 256;
                                                          d.height = 128;
                                                          return true;
                                                      });
        platform::ScopedPrompter use(script);
        CImageFrame f;
        f.m_pSettings = &settings;
        ASSERT_EQ(f.ReadFits(path), 0);
        ASSERT_EQ(f.m_nPartLeft, 300);
        Solve(f, plates[4].plate, plates[4].ra, plates[4].dec);
        frame::ShiftPlateToPart(f, 300, 200);
        EXPECT_EQ(f.SaveWcs(1), WcsSaveResult::WrittenInPlace);
        requests.Verify(path);
        requests.Sky({path, plates[4].plate, plates[4].ra, plates[4].dec, cols, rows});
    }

    // A real frame whose header holds a TAN-SIP solution of another program.
    {
        const std::string path = dir / "thumbnail.fits";
        std::filesystem::copy_file(testing_support::TestDataPath("fits/thumbnail.fits"), path);
        CImageFrame f;
        ASSERT_EQ(f.ReadFits(path), 0);
        const FramePlateConstants plate = MakePlate(9, 20.45, false, 0, 127.5, 130.25);
        Solve(f, plate, 135.616972 / 15, 49.786332);
        const WcsSaveResult result = f.SaveWcs(1);
        EXPECT_TRUE(result == WcsSaveResult::WrittenInPlace || result == WcsSaveResult::HeaderRewritten);
        requests.Verify(path);
        requests.Sky({path, plate, 135.616972 / 15, 49.786332, f.m_nCols, f.m_nRows});
    }

    const std::vector<std::string> lines = requests.Run();
    std::map<std::string, int> answered;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string kind, path, word;
        in >> kind >> path;
        if (kind == "verify" || kind == "pixels") {
            in >> word;
            EXPECT_EQ(word, "ok") << line;
            ++answered[kind + " " + path];
            continue;
        }
        ASSERT_EQ(kind, "wcs") << line;
        const auto found = requests.SkyCases().find(path);
        ASSERT_NE(found, requests.SkyCases().end()) << line;
        const SkyCase& c = found->second;
        double x = 0, y = 0, ra = 0, dec = 0;
        ASSERT_TRUE(static_cast<bool>(in >> x >> y >> ra >> dec)) << line;
        double pra, pdec;
        PlateToSky(c.plate, c.raHours, c.decDegrees, x, y, pra, pdec);
        EXPECT_LT(SeparationArcsec(ra, dec, pra, pdec) / Scale(c.plate), 0.01)
            << path << " at (" << x << ", " << y << "): wcslib " << ra << " " << dec << ", plate " << pra << " "
            << pdec;
        ++answered["wcs " + path];
    }
    // Every request answered, every grid point placed.
    std::istringstream asked(requests.Lines());
    for (std::string line; std::getline(asked, line);) {
        std::istringstream in(line);
        std::string kind, path;
        in >> kind >> path;
        EXPECT_EQ(answered[kind + " " + path], kind == "wcs" ? 81 : 1) << line;
    }
}

} // namespace
