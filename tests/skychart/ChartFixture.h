#pragma once
// A small set of sky-chart tables written into a test's data folder, built
// column after column as the chart reads them.
#include "ScopedFolders.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace skychart_test {

struct FixtureStar {
    std::int32_t ra, dec; // [0.0001 deg]
    std::string code;     // 3 characters
    std::int16_t mag;     // [0.001 mag]
    std::int8_t pmRa = 0, pmDec = 0;
};

inline std::string StarTable(const std::vector<FixtureStar>& stars)
{
    std::string b;
    for (const auto& s : stars) platform::AppendLE(b, s.ra);
    for (const auto& s : stars) platform::AppendLE(b, s.dec);
    for (const auto& s : stars) b += s.code.substr(0, 3);
    for (const auto& s : stars) platform::AppendLE(b, s.mag);
    for (const auto& s : stars) platform::AppendLE(b, s.pmRa);
    for (const auto& s : stars) platform::AppendLE(b, s.pmDec);
    return b;
}

struct FixtureSegment {
    std::int16_t a, b;
    std::string abbrev;
    std::uint8_t constellation;
};

inline std::string FigureTable(const std::vector<FixtureSegment>& segs)
{
    std::string b;
    for (const auto& s : segs) platform::AppendLE(b, s.a);
    for (const auto& s : segs) platform::AppendLE(b, s.b);
    for (const auto& s : segs) b += s.abbrev.substr(0, 3);
    for (const auto& s : segs) platform::AppendLE(b, s.constellation);
    return b;
}

struct FixturePoint {
    std::int32_t ra, dec;
    std::uint8_t constellation;
};

inline std::string BoundaryTable(const std::vector<FixturePoint>& pts)
{
    std::string b;
    for (const auto& p : pts) platform::AppendLE(b, p.ra);
    for (const auto& p : pts) platform::AppendLE(b, p.dec);
    for (const auto& p : pts) platform::AppendLE(b, p.constellation);
    return b;
}

// bsc5db.bin for n stars: absolute magnitude 1000 + i, distance 10 + i, spectrum "B9V".
inline std::string StarDataTable(std::size_t n)
{
    std::string b;
    for (std::size_t i = 0; i < n; ++i) platform::AppendLE(b, static_cast<std::int16_t>(1000 + i));
    for (std::size_t i = 0; i < n; ++i) platform::AppendLE(b, static_cast<std::int32_t>(10 + i));
    for (std::size_t i = 0; i < n; ++i) b += std::string("B9V") + std::string(11, ' ');
    return b;
}

inline std::string NameRecord(std::int16_t index, const std::string& text)
{
    std::string b;
    platform::AppendLE(b, index);
    return b + text + "\n";
}

// A grb.txt line: code, separator, glyph, and 17 more bytes ending in CR LF.
inline std::string GreekLine(const std::string& code, char glyph)
{
    return code.substr(0, 3) + " " + std::string(1, glyph) + std::string(15, ' ') + "\r\n";
}

// A mes.txt line in its fixed columns.
inline std::string DeepSkyLine(int number, const char* ra, const char* dec, const char* dist, const char* mag,
                               const std::string& name44, const std::string& type)
{
    char head[64];
    std::snprintf(head, sizeof head, "%4d%6s %6s%6s%6s", number, ra, dec, dist, mag);
    std::string name = name44;
    name.resize(44, ' ');
    return head + name + type + "\r\n";
}

// The tables of a tiny sky: the stars given, two constellations, a few
// segments, boundary points, names, links, letters and three deep-sky objects.
inline void WriteTables(const testing_support::ScopedFolders& f, const std::vector<FixtureStar>& stars)
{
    f.Write("data/csb5.bin", StarTable(stars));
    f.Write("data/soz3.bin", std::string("Orion\r\nOrionis\r\nori\r\n") + "\xc1\xeb\xe8\xe7\xed\xe5\xf6\xfb  \r\n\r\n g e m\r\n");
    f.Write("data/ksoz.bin", FigureTable({{1, 2, "ORI", 0}, {2, 3, "GEM", 1}}));
    f.Write("data/bonsoz.bin", BoundaryTable({{800000, 0, 0}, {900000, 0, 0}, {900000, 100000, 1}}));
    f.Write("data/bsc5db.bin", StarDataTable(stars.size()));
    f.Write("data/bsc5prim.bin", NameRecord(0, "First") + NameRecord(0, "Second") + NameRecord(-1, "Bad") +
                                     NameRecord(static_cast<std::int16_t>(stars.size()), "Beyond") +
                                     NameRecord(1, std::string(200, 'x')) + NameRecord(2, "\xd1\xe8\xf0\xe8\xf3\xf1"));
    f.Write("data/bsc5ref.bin", "0000 http://a/1\n0001 http://b/1\n0000 http://a/2\n9999 http://none\n");
    f.Write("data/grb.txt", GreekLine("alp", 'a') + GreekLine("bet", 'b') + GreekLine("alp", 'A'));
    f.Write("data/mes.txt", DeepSkyLine(1, "83.63", "22.01", "6.3", "8.4", "   Crab; ;  ", "Remnant") +
                                DeepSkyLine(2, "323.4", "-0.82", "37.5", "6.5", "Globular", "Cluster") +
                                DeepSkyLine(3, "205.5", "28.38", "33.9", "6.2", "", ""));
    f.Write("data/mesref.txt", "001 http://m/1\r\n001 http://m/1b\r\n000 http://zero\r\n111 http://beyond\r\n"
                               "003 http://m/3\r\n");
}

// Copies the shipped tables (res/data of ORVELA_SOURCE_DIR) into the test's
// data folder; false when the source folder is not known.
inline bool CopyShippedTables(const testing_support::ScopedFolders& f)
{
    const char* source = std::getenv("ORVELA_SOURCE_DIR");
    if (!source)
        return false;
    const std::filesystem::path data = std::filesystem::path(source) / "res/data";
    for (const char* name : {"csb5.bin", "bsc5db.bin", "bsc5prim.bin", "bsc5ref.bin", "grb.txt", "soz3.bin",
                             "ksoz.bin", "bonsoz.bin", "mes.txt", "mesref.txt"})
        std::filesystem::copy_file(data / name, f.Root() / "data" / name);
    return true;
}

} // namespace skychart_test
