/*
 * Turns a click on the chart into text about the object under it. ShowObjectInfo asks
 * DescribeObjectAt for the text and link, stores them in m_options and then calls the registered
 * options window. DescribeObjectAt runs the same Nearest search over the stars and over the
 * deep-sky objects, using the pixel places already stored in the chart, and describes the closer
 * hit. A click that hits nothing leaves the stored description as it was.
 */
#include "platform/CRuntime.h"
#include "skychart/ConstellationChart.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPickRadius = 10.0; // pixels

// Index and distance of the nearest point within the pick radius; -1 when none.
template <class Placed>
int Nearest(int n, double x, double y, Placed placed, double& best)
{
    // best is compared only once found is set, so its value on entry does not matter.
    int found = -1;
    for (int k = 0; k < n; ++k) {
        double px = 0, py = 0;
        if (!placed(k, px, py))
            continue;
        const double dx = std::fabs(px - x), dy = std::fabs(py - y);
        // This cheap box test spares most points the square root; written as a negation, it also
        // rejects NaN. The circle test below is still needed: offsets 8 and 8 pass the box, but
        // the distance is 11.3.
        if (!(dx < kPickRadius && dy < kPickRadius))
            continue;
        const double dist = std::sqrt(dx * dx + dy * dy);
        if (dist < kPickRadius && (found < 0 || dist < best)) {
            best = dist;
            found = k;
        }
    }
    return found;
}

} // namespace

namespace skychart {
namespace {
// Shared by all charts, since the calls are held here and not in a chart.
OptionsWindowCalls g_optionsWindow;
} // namespace
void SetOptionsWindowCalls(const OptionsWindowCalls& calls)
{
    g_optionsWindow = calls;
}
const OptionsWindowCalls& GetOptionsWindowCalls()
{
    return g_optionsWindow;
}
} // namespace skychart

void CConstellationChart::ShowObjectInfo(double x, double y)
{
    std::string text, link;
    if (!DescribeObjectAt(x, y, text, link))
        return;
    m_options.m_strInfo = text;
    m_options.m_strLink = link;
    // show may be unset; the description is then stored without opening a window.
    if (skychart::GetOptionsWindowCalls().show)
        skychart::GetOptionsWindowCalls().show(*this);
}

// A magnitude of 4.83 gives 1, the solar unit named in the text, and each magnitude less
// multiplies it by 2.512.
std::string LuminosityText(double absoluteMagnitude)
{
    double l = std::pow(2.512, 4.83 - absoluteMagnitude);
    // e is the power of ten of the last digit kept: 1234.5 gives e = 1 and is cut, not rounded, to
    // 1230.
    const int e = platform::TruncToInt(std::log10(l) - 2);
    l = std::trunc(l / std::pow(10.0, e)) * std::pow(10.0, e);
    const char* format = l < 10 ? "Светимость:%.2f солнечных" : l < 100 ? "Светимость:%.1f солнечных"
                                                                         : "Светимость:%.0f солнечных";
    return platform::Format(format, l);
}

bool CConstellationChart::DescribeObjectAt(double x, double y, std::string& text, std::string& link) const
{
    // Without a fitted model nothing is placed: a failed load leaves the
    // placement arrays short, a failed solve leaves stale star flags.
    if (!m_bModelValid)
        return false;
    const auto placed = [](int count, std::size_t held) { return std::min(std::max(count, 0), static_cast<int>(held)); };
    const int stars = placed(m_nStars, std::min({m_pStarX.size(), m_pStarY.size(), m_pStarOnImage.size()}));
    const int objects = placed(m_nDeepSky, std::min(m_pDeepSkyX.size(), m_pDeepSkyY.size()));
    double starDist = 0, skyDist = 0;
    const int star = Nearest(stars, x, y, [&](int k, double& px, double& py) {
        px = m_pStarX[k];
        py = m_pStarY[k];
        return m_pStarOnImage[k] != 0;
    }, starDist);
    // An object left at (0, 0) was not placed: a click in the corner is not on it.
    int object = Nearest(objects, x, y, [&](int k, double& px, double& py) {
        px = m_pDeepSkyX[k];
        py = m_pDeepSkyY[k];
        return px != 0 || py != 0;
    }, skyDist);
    // A deep-sky object only when nearer than the star; equal distances: the star.
    if (object >= 0 && star >= 0 && !(skyDist < starDist))
        object = -1;
    if (star < 0 && object < 0)
        return false;
    // Cleared only after the last failing return, so a miss leaves the caller's text and link
    // untouched.
    text.clear();
    if (object >= 0) {
        const int k = object;
        if (!m_ppDeepSkyName[k].empty())
            text += "Имя:" + m_ppDeepSkyName[k] + "\r\n";
        if (!m_ppDeepSkyType[k].empty())
            text += "Тип:" + m_ppDeepSkyType[k] + "\r\n";
        text += platform::Format("Видимая звездная величина: %.2f\r\n", m_pDeepSkyMag[k]);
        if (m_pDeepSkyDistance[k] > 0.01)
            text += platform::Format("Расстояние: %.1f тыс. световых лет", m_pDeepSkyDistance[k]);
        link = m_ppDeepSkyLink[k];
        return true;
    }
    const int k = star;
    if (!m_ppStarName[k].empty())
        text += m_ppStarName[k] + "\r\n";
    // Star magnitudes are held in thousandths: 1250 prints as 1.25. Deep-sky magnitudes above are
    // printed as stored.
    text += platform::Format("Видимая звездная величина: %.2f", m_pStarMag[k] / 1000.0);
    const double absMag = m_pStarAbsMag[k] / 1000.0;
    text += platform::Format("\r\nАбсолютная звездная величина: %.2f\r\n", absMag);
    text += LuminosityText(absMag);
    if (m_pStarDistance[k] > 1)
        text += platform::Format("\r\nРасстояние: %d световых лет", m_pStarDistance[k]);
    // Each star has 14 characters with no terminator, so star 2 starts at 28 and the length must
    // be given when the string is built.
    const char* sp = &m_pStarSpectrum[14 * static_cast<std::size_t>(k)];
    if (sp[0] != ' ' || sp[1] != ' ' || sp[2] != ' ') {
        std::string cls(sp, 14);
        cls.erase(cls.find_last_not_of(' ') + 1);
        text += "\r\nСпектральный класс:" + cls;
    }
    link = m_ppStarLink[k];
    return true;
}
