#include "settings/SettingRanges.h"

#include "platform/CRuntime.h"
#include "settings/Properties.h"

#include <cstdlib>
#include <type_traits>

namespace settings {

namespace {

// A latitude or longitude of the site: its degrees, minutes, seconds and the
// flag of its text's sign, which are in range, and reset, together.
struct SiteCoordinate {
    const char* name;
    std::int32_t CProperties::*degrees;
    std::int32_t CProperties::*minutes;
    std::int32_t CProperties::*seconds;
    std::int32_t CProperties::*positive;
    Range<int> degreesRange;
};

// Calls visit(name, member, range) for every number of orvela.prp that has a
// range, and coordinate(site) for the site's latitude and longitude, in file
// order. (The reload period is not among them: the view sets it to 0 at
// every start.)
template <class Visit, class VisitCoordinate>
void VisitRangedSettings(Visit visit, VisitCoordinate coordinate)
{
    using P = CProperties;
    visit("Апертура", &P::m_nAperture, kApertureRange);
    visit("Показатель степени", &P::m_dExponent, kFiniteRange);
    visit("Фокусное расстояние", &P::m_dFocalLength, kFiniteRange);
    visit("Размер пиксела X", &P::m_dPixelSizeX, kFiniteRange);
    visit("Размер пиксела Y", &P::m_dPixelSizeY, kFiniteRange);
    visit("Масштаб X", &P::m_dScaleX, kFiniteRange);
    visit("Масштаб Y", &P::m_dScaleY, kFiniteRange);
    visit("Высота обсерватории", &P::m_dHeight, kFiniteRange);
    coordinate(SiteCoordinate{"Широта", &P::m_nLatDeg, &P::m_nLatMin, &P::m_nLatSec, &P::m_bLatPositive,
                              kLatitudeDegreesRange});
    coordinate(SiteCoordinate{"Долгота", &P::m_nLonDeg, &P::m_nLonMin, &P::m_nLonSec, &P::m_bLonPositive,
                              kLongitudeDegreesRange});
    visit("Поправка времени (время +)", &P::m_dTimeCorrection, kTimeCorrectionRange);
    visit("Давление", &P::m_dPressure, kFiniteRange);
    visit("Температура", &P::m_dTemperature, kFiniteRange);
    visit("Мин. число звезд для отожд.", &P::m_nIdentMinStars, kIdentMinStarsRange);
    visit("Максимальная невязка в коор. (отождествление)", &P::m_dIdentMaxResidual, kIdentMaxResidualRange);
    visit("Число звезд из каталога", &P::m_nCatalogStars, kCatalogStarsRange);
    visit("Число звезд на кадре", &P::m_nFrameStars, kFrameStarsRange);
    visit("Минимальное движение", &P::m_dMinMotion, kMinMotionRange);
    visit("Максимальная невязка в коор. (поиск движущихся объектов)", &P::m_dMotionMaxResidual, kFiniteRange);
    visit("Уровень сигнала", &P::m_dSignalLevel, kFiniteRange);
    visit("Единица максимальной невязки", &P::m_nResidualUnit, kResidualUnitRange);
    visit("Максимальная невязка (экваториальные координаты)", &P::m_dCoordMaxResidual, kCoordMaxResidualRange);
    visit("Постоянные пластинки (степень)", &P::m_nSolutionOrder, kSolutionOrderRange);
    visit("Минимальное число звезд (локальное решение)", &P::m_nLocalMinStars, kLocalMinStarsRange);
    visit("Максимальный сектор без звезд", &P::m_dLocalMaxEmptySector, kLocalMaxEmptySectorRange);
    visit("Частота \"блинкования\"", &P::m_nBlinkFrequency, kBlinkFrequencyRange);
    visit("Стиль автоконтраста", &P::m_nAutoContrastStyle, kAutoContrastStyleRange);
    visit("Theta", &P::m_dTheta, kThetaRange);
    visit("Theta +/-", &P::m_dThetaTolerance, kThetaToleranceRange);
}

std::string ValueText(double value) { return platform::Format("%.15g", value); }
std::string ValueText(long long value) { return std::to_string(value); }

// A coordinate as the observatory page shows it: the sign of its text, then
// the magnitudes of degrees, minutes and seconds.
std::string CoordinateText(const CProperties& p, const SiteCoordinate& c)
{
    const auto magnitude = [&p](std::int32_t CProperties::*member) { return std::llabs(static_cast<long long>(p.*member)); };
    return platform::Format("%s%lld° %lld′ %lld″", p.*c.positive == 0 ? "-" : "", magnitude(c.degrees),
                            magnitude(c.minutes), magnitude(c.seconds));
}

} // namespace

std::vector<SettingReset> ResetOutOfRange(CProperties& p, const CProperties& defaults)
{
    std::vector<SettingReset> resets;
    VisitRangedSettings(
        [&](const char* name, auto member, auto range) {
            auto& value = p.*member;
            if (range.Holds(value))
                return;
            using Shown = std::conditional_t<std::is_floating_point_v<decltype(range.min)>, double, long long>;
            resets.push_back(
                {name, ValueText(static_cast<Shown>(value)), ValueText(static_cast<Shown>(defaults.*member))});
            value = defaults.*member;
        },
        // Degrees alone taking their default would leave the minutes and the
        // sign of the value out of range: another place altogether.
        [&](const SiteCoordinate& c) {
            if (CoordinateWithin(p.*c.degrees, p.*c.minutes, p.*c.seconds, c.degreesRange))
                return;
            resets.push_back({c.name, CoordinateText(p, c), CoordinateText(defaults, c)});
            for (auto member : {c.degrees, c.minutes, c.seconds, c.positive})
                p.*member = defaults.*member;
        });
    return resets;
}

} // namespace settings
