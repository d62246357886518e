#pragma once
// Shared pieces of the tests of the camera and picture readers (SBIG, BMP,
// ".img", TIFF, JPEG): a temporary folder, files written byte by byte, the
// frame's pixels as a table.
#include "TestData.h"
#include "frame/ImageFrame.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace reader_fixtures {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() / ("orvela-readers-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string LE16(unsigned v)
{
    std::string s;
    platform::AppendLE<std::uint16_t>(s, static_cast<std::uint16_t>(v));
    return s;
}
inline std::string LE32(std::uint32_t v)
{
    std::string s;
    platform::AppendLE<std::uint32_t>(s, v);
    return s;
}
inline std::string BE16(unsigned v)
{
    std::string s;
    platform::AppendBE<std::uint16_t>(s, static_cast<std::uint16_t>(v));
    return s;
}
inline std::string BE32(std::uint32_t v)
{
    std::string s;
    platform::AppendBE<std::uint32_t>(s, v);
    return s;
}

// A fixture of the test-data step (readers/images.txt) with its oracle: the
// stored values the frame must hold, frame row 0 first.
struct Oracle {
    std::string path;  // the fixture file
    int cols = 0, rows = 0, bitpix = 0;
    std::vector<std::int32_t> values;
};

inline Oracle LoadOracle(const std::string& name)
{
    Oracle o;
    std::ifstream table(testing_support::TestDataPath("readers/images.txt"));
    std::string n, file;
    int cols = 0, rows = 0, bitpix = 0;
    while (table >> n >> file >> cols >> rows >> bitpix) {
        if (n != name)
            continue;
        o.path = testing_support::TestDataPath("readers/" + file);
        o.cols = cols;
        o.rows = rows;
        o.bitpix = bitpix;
        const std::string raw = ReadBytes(testing_support::TestDataPath("readers/" + name + ".oracle"));
        for (std::size_t i = 0; i + 4 <= raw.size(); i += 4)
            o.values.push_back(platform::ReadLE<std::int32_t>(raw.data() + i));
        return o;
    }
    ADD_FAILURE() << "no fixture " << name << " in readers/images.txt";
    return o;
}

// The 16-bit unsigned pixels of the frame, row by row.
inline std::vector<std::vector<unsigned>> Pixels(const CImageFrame& f)
{
    std::vector<std::vector<unsigned>> out(static_cast<std::size_t>(f.m_nRows));
    for (int r = 0; r < f.m_nRows; ++r)
        for (int c = 0; c < f.m_nCols; ++c)
            out[static_cast<std::size_t>(r)].push_back(f.m_ppUShortRows[r][c]);
    return out;
}

// Whether the frame holds exactly the oracle's size, type and values; the
// first difference is reported.
inline ::testing::AssertionResult HoldsOracle(const CImageFrame& f, const Oracle& o)
{
    if (f.m_nRows != o.rows || f.m_nCols != o.cols || f.m_nBitpix != o.bitpix)
        return ::testing::AssertionFailure() << "size " << f.m_nCols << " x " << f.m_nRows << " type " << f.m_nBitpix
                                             << ", expected " << o.cols << " x " << o.rows << " type " << o.bitpix;
    if (o.values.size() != static_cast<std::size_t>(o.rows) * static_cast<std::size_t>(o.cols))
        return ::testing::AssertionFailure() << "oracle of " << o.values.size() << " values";
    for (int r = 0; r < o.rows; ++r)
        for (int c = 0; c < o.cols; ++c) {
            const double expected = o.values[static_cast<std::size_t>(r) * o.cols + c];
            if (f.GetRawPixel(r, c) != expected)
                return ::testing::AssertionFailure() << "row " << r << " column " << c << ": " << f.GetRawPixel(r, c)
                                                     << ", expected " << expected;
        }
    return ::testing::AssertionSuccess();
}

// Smallest and largest value of the oracle.
inline std::pair<double, double> OracleRange(const Oracle& o)
{
    const auto [low, high] = std::minmax_element(o.values.begin(), o.values.end());
    return {static_cast<double>(*low), static_cast<double>(*high)};
}

} // namespace reader_fixtures
