#include "settings/SettingRanges.h"

#include "platform/CRuntime.h"
#include "settings/Properties.h"

#include <type_traits>

namespace settings {

namespace {

// Calls visit(name, member, range) for every number of orvela.prp that has a
// range, in file order. (The reload period is not among them: the view sets
// it to 0 at every start.)
template <class Visit>
void VisitRangedSettings(Visit visit)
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
    visit("Широта, градусы", &P::m_nLatDeg, kLatitudeDegreesRange);
    visit("Широта, минуты", &P::m_nLatMin, kSexagesimalRange);
    visit("Широта, секунды", &P::m_nLatSec, kSexagesimalRange);
    visit("Долгота, градусы", &P::m_nLonDeg, kLongitudeDegreesRange);
    visit("Долгота, минуты", &P::m_nLonMin, kSexagesimalRange);
    visit("Долгота, секунды", &P::m_nLonSec, kSexagesimalRange);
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

} // namespace

std::vector<SettingReset> ResetOutOfRange(CProperties& p, const CProperties& defaults)
{
    std::vector<SettingReset> resets;
    VisitRangedSettings([&](const char* name, auto member, auto range) {
        auto& value = p.*member;
        if (range.Holds(value))
            return;
        using Shown = std::conditional_t<std::is_floating_point_v<decltype(range.min)>, double, long long>;
        resets.push_back({name, ValueText(static_cast<Shown>(value)), ValueText(static_cast<Shown>(defaults.*member))});
        value = defaults.*member;
    });
    return resets;
}

} // namespace settings
