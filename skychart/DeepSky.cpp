/*
 * Fills the deep-sky arrays from two text tables, one with the objects in fixed columns and one
 * with links that refer to them by number. An object's line in mes.txt is its number, so object 1
 * is entry 0 of every deep-sky array. The links come second because the object count bounds their
 * numbers.
 */
#include "platform/Cp1251.h"
#include "platform/CRuntime.h"
#include "skychart/ChartTables.h"
#include "skychart/ConstellationChart.h"

namespace {

constexpr std::size_t kTypeLimit = 400;
constexpr std::size_t kLinkLimit = 390;

// Columns from..to (1-based, inclusive) of line; shorter lines give less.
std::string Field(const std::string& line, std::size_t from, std::size_t to)
{
    // Without this test substr would throw for a start beyond the end of a short line. from counts
    // from 1, so 0 would wrap around.
    if (line.size() < from)
        return {};
    return line.substr(from - 1, to - from + 1);
}

// The name field without trailing blanks and semicolons and without leading blanks.
std::string TrimName(std::string name)
{
    const std::size_t last = name.find_last_not_of(" ;");
    // A field of nothing but blanks and semicolons is erased from position 0 and ends up empty.
    name.erase(last == std::string::npos ? 0 : last + 1);
    const std::size_t first = name.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : name.substr(first);
}

} // namespace

void CConstellationChart::LoadDeepSky()
{
    const std::vector<std::string> lines = skychart::SplitLines(skychart::ReadChartFile("mes.txt"));
    const std::size_t n = lines.size();
    m_nDeepSky = static_cast<int>(n);
    // assign also overwrites old values, so a second load keeps nothing of the first.
    for (auto* v : {&m_pDeepSkyRa, &m_pDeepSkyDec, &m_pDeepSkyMag, &m_pDeepSkyDistance})
        v->assign(n, 0.0);
    for (auto* v : {&m_ppDeepSkyName, &m_ppDeepSkyType, &m_ppDeepSkyLink})
        v->assign(n, {});
    for (std::size_t k = 0; k < n; ++k) {
        const std::string& line = lines[k];
        m_pDeepSkyRa[k] = platform::CrtAtof(Field(line, 5, 10));
        m_pDeepSkyDec[k] = platform::CrtAtof(Field(line, 12, 17));
        m_pDeepSkyDistance[k] = platform::CrtAtof(Field(line, 18, 23));
        m_pDeepSkyMag[k] = platform::CrtAtof(Field(line, 24, 29));
        m_ppDeepSkyName[k] = platform::Cp1251ToUtf8(TrimName(Field(line, 30, 73)));
        m_ppDeepSkyType[k] = platform::Cp1251ToUtf8(Field(line, 74, 73 + kTypeLimit));
    }

    for (const std::string& line : skychart::SplitLines(skychart::ReadChartFile("mesref.txt"))) {
        const int number = platform::CrtAtoi(line.substr(0, 3));
        // The length test guards substr(4) below, which throws on a line shorter than 4
        // characters.
        if (line.size() < 4 || number < 1 || number > m_nDeepSky)
            continue;
        // The first line of an object wins.
        std::string& link = m_ppDeepSkyLink[static_cast<std::size_t>(number - 1)];
        // An empty link does not count as set, so a later line of the same object can still fill
        // it.
        if (link.empty())
            link = line.substr(4, kLinkLimit);
    }
}
