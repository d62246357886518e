// The results step of a field identification, after its trials: the frame's
// plate constants, marks, pointing and bounds, the settings after a scale
// search, known minor planets, the report or answer file, and the hand-over
// of the catalogue columns.
#include "catalog/FieldIdentifier.h"

#include "settings/Properties.h"
#include "astro/AstroConstants.h"
#include "astro/Angles.h"
#include "astro/Transforms.h"
#include "catalog/IdentifyRequest.h"
#include "catalog/RemoteAnswer.h"
#include "frame/io/FitsWriting.h"
#include "platform/CRuntime.h"
#include "platform/FailureMessages.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace catalog {

namespace {

using astro::Arcs206265;
constexpr double kDeg = astro::pi / 180.0;
constexpr const char* kNotIdentified = "Звездное поле не отождествлено.";
// Before the file error's text when the answer file has to carry it.
constexpr const char* kWcsNotWritten = "WCS system was not written: ";

// value cut toward zero to 1 / perUnit.
double Truncated(double value, double perUnit)
{
    return std::trunc(value * perUnit) / perUnit;
}

} // namespace

void CFieldIdentifier::StandardToEquatorial(double xi, double eta, double raCentre, double decCentre, double& ra,
                                            double& dec)
{
    double a = 0, d = 0;
    astro::TangentPlaneToSky(raCentre * 15.0 * kDeg, decCentre * kDeg, xi / Arcs206265,
                             eta / Arcs206265, a, d);
    ra = a / kDeg / 15.0;
    dec = d / kDeg;
}

void CFieldIdentifier::MarkPredictedStars(int markRadius, int measured)
{
    CImageFrame& f = *m_pFrame;
    const TrialOutcome& o = m_trial;
    const int N = static_cast<int>(std::min({m_catalog.Ra.size(), m_pXi.size(), m_pEta.size()}));
    // Every extract star through the inverse constants. The trial solved
    // them against image positions moved by its radial term, so the
    // prediction is moved back by the opposite term.
    const double midX = f.m_nCols / 2, midY = f.m_nRows / 2;
    int pointingStar = -1;
    double pointingDistance = std::numeric_limits<double>::infinity();
    for (int S = 0; S < N; ++S) {
        const std::size_t s = static_cast<std::size_t>(S);
        double x = o.c[1] * m_pXi[s] + o.c[2] * m_pEta[s] + o.c[0];
        double y = o.d[1] * m_pXi[s] + o.d[2] * m_pEta[s] + o.d[0];
        CorrectRadialDistortion(x, y, -o.radialCoefficient);
        const double d2 = (x - midX) * (x - midX) + (y - midY) * (y - midY);
        if (d2 < pointingDistance) {
            pointingDistance = d2;
            pointingStar = S;
        }
        if (!(x >= 0 && x < f.m_nCols && y >= 0 && y < f.m_nRows))
            continue;
        if (!f.m_bSynthetic) {
            f.AddMarkedObjectWithIndex(x, y, markRadius, S);
            continue;
        }
        int nearest = -1;
        double nearestDistance = std::numeric_limits<double>::infinity();
        for (int k = 0; k < measured; ++k) {
            const std::size_t u = static_cast<std::size_t>(k);
            const double dx = f.m_MeasuredObjects.x[u] - x, dy = f.m_MeasuredObjects.y[u] - y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < nearestDistance) {
                nearestDistance = d;
                nearest = k;
            }
        }
        if (nearest >= 0 && nearestDistance < 0.5) {
            f.m_MeasuredObjects.catalogIndex[static_cast<std::size_t>(nearest)] = S;
            ++f.m_nIdentifiedObjects;
        } else {
            ++f.m_nUnidentifiedObjects;
        }
    }
    if (pointingStar >= 0) {
        const double ra = m_catalog.Ra[static_cast<std::size_t>(pointingStar)];
        const double dec = m_catalog.Dec[static_cast<std::size_t>(pointingStar)];
        astro::SplitDegrees(ra, f.m_nRaHours, f.m_nRaMinutes, f.m_dRaSeconds);
        astro::SplitDegrees(dec, f.m_nDecDegrees, f.m_nDecMinutes, f.m_dDecSeconds);
        // The degrees cannot carry the sign of -0° 30'.
        f.m_bDecNegative = dec < 0 ? 1 : 0;
    }
}

void CFieldIdentifier::TakeScaleFromSearch(double theta)
{
    CProperties& settings = *m_pSettings;
    const TrialOutcome& o = m_trial;
    if (!settings.m_bNewScale)
        return;
    settings.m_bNewScale = 0;
    settings.m_dScaleX = Truncated(o.mx, 1e5);
    settings.m_dScaleY = Truncated(o.my, 1e5);
    settings.m_dTheta = Truncated(theta, 1e2);
    if (settings.m_dScaleX > 0.0005)
        settings.m_dFocalLength = Truncated(settings.m_dPixelSizeX * Arcs206265 / settings.m_dScaleX, 1e3);
}

void CFieldIdentifier::SetFieldBounds()
{
    CImageFrame& f = *m_pFrame;
    const TrialOutcome& o = m_trial;
    const FramePlateConstants& plate = f.m_plate;
    f.m_dCentreRa = o.centreRa;
    f.m_dCentreDec = o.centreDec;
    f.m_dRaMin = f.m_dDecMin = 1e39;
    f.m_dRaMax = f.m_dDecMax = -1e39;
    const double corners[4][2] = {{0, 0}, {static_cast<double>(f.m_nCols), 0},
                                  {static_cast<double>(f.m_nCols), static_cast<double>(f.m_nRows)},
                                  {0, static_cast<double>(f.m_nRows)}};
    for (const auto& c : corners) {
        const double xi = plate.xi_x * c[0] + plate.xi_y * c[1] + plate.xi_0;
        const double eta = plate.eta_x * c[0] + plate.eta_y * c[1] + plate.eta_0;
        double ra = 0, dec = 0;
        StandardToEquatorial(xi, eta, o.centreRa, o.centreDec, ra, dec);
        f.m_dRaMin = std::min(f.m_dRaMin, ra);
        f.m_dRaMax = std::max(f.m_dRaMax, ra);
        f.m_dDecMin = std::min(f.m_dDecMin, dec);
        f.m_dDecMax = std::max(f.m_dDecMax, dec);
    }
}

std::string CFieldIdentifier::WriteWcsCards(bool quiet)
{
    CImageFrame& f = *m_pFrame;
    if (!m_pSettings->m_bWriteWcs)
        return std::string();
    // A file fault leaves the file as it was and does not undo the
    // identification.
    try {
        return frame::WcsSaveReportText(f.SaveWcs(quiet ? 1 : 0));
    } catch (const platform::FileError& e) {
        if (quiet)
            return std::string(kWcsNotWritten) + e.what();
        platform::ShowFileError(e);
    }
    return std::string();
}

std::string CFieldIdentifier::GiveFrameTheSolution(int markRadius, bool quiet, double theta)
{
    CImageFrame& f = *m_pFrame;
    const TrialOutcome& o = m_trial;
    // The catalogue stars replace the marks; the measured objects made from
    // detected stars are dropped (a synthetic frame keeps them and gets their
    // catalogue rows).
    f.m_nMarkedObjects = 0;
    const int measured = f.m_nMeasuredObjects;
    f.m_nMeasuredObjects = 0;

    f.m_bPlateSolved = 1;
    f.m_bFieldIdentified = 1;
    f.m_inversePlate = InversePlateConstants{o.c[1], o.d[1], o.c[2], o.d[2], o.c[0], o.d[0]};
    MarkPredictedStars(markRadius, measured);

    // The forward constants from the measured positions.
    f.m_plate = FramePlateConstants{o.a[1], o.b[1], o.a[2], o.b[2], o.a[0], o.b[0]};
    TakeScaleFromSearch(theta);
    SetFieldBounds();
    LoadKnownMinorPlanets(o.mjd, platform::DataFolder());
    std::string wcsNotWritten = WriteWcsCards(quiet);

    if (f.m_bSynthetic)
        f.m_nMeasuredObjects = measured;
    return wcsNotWritten;
}

void CFieldIdentifier::ReportIdentified(bool quiet, double theta, const std::string& wcsNotWritten)
{
    CImageFrame& f = *m_pFrame;
    const TrialOutcome& o = m_trial;
    // The sky positions of the frame centre and corners, the report.
    f.PixelToSky(m_dImageCentreRa, m_dImageCentreDec, (f.m_nCols - 1) / 2.0, (f.m_nRows - 1) / 2.0);
    const double cornerX[4] = {0, static_cast<double>(f.m_nCols), 0, static_cast<double>(f.m_nCols)};
    const double cornerY[4] = {0, 0, static_cast<double>(f.m_nRows), static_cast<double>(f.m_nRows)};
    for (std::size_t k = 0; k < 4; ++k)
        f.PixelToSky(m_dCornerRa[k], m_dCornerDec[k], cornerX[k], cornerY[k]);
    if (quiet) {
        IdentifiedFieldAnswer answer;
        answer.centreRa = m_dImageCentreRa;
        answer.centreDec = m_dImageCentreDec;
        answer.matchedStars = o.identifiedCount;
        answer.offeredStars = m_nImageStars;
        answer.mx = o.mx;
        answer.my = o.my;
        answer.gamma = o.gamma;
        answer.theta = theta;
        answer.extractRa = o.centreRa;
        answer.extractDec = o.centreDec;
        answer.plate = f.m_plate;
        const std::size_t marks = static_cast<std::size_t>(std::max(f.m_nMarkedObjects, 0));
        answer.starX.assign(f.m_MarkedObjects.x.begin(), f.m_MarkedObjects.x.begin() + marks);
        answer.starY.assign(f.m_MarkedObjects.y.begin(), f.m_MarkedObjects.y.begin() + marks);
        if (!wcsNotWritten.empty())
            answer.errorText = wcsNotWritten;
        m_bAnswerNotWritten =
            WriteAnswerFile(platform::MapDrivePath(kIdentifiedAnswerPath), FormatIdentifiedAnswer(answer)) ? 0 : 1;
        return;
    }
    std::string text =
        platform::Format("Поле отождествлено по %d звездам,\r\nиз %d возможных.\r\nMx=%10.5f My=%10.5f\r\n"
                         "Gamma=%6.3f deg.\r\nTheta=%6.3f deg.\r\n",
                         o.identifiedCount, m_nImageStars, o.mx, o.my, o.gamma, theta);
    text += "\r\nЦентр               =" + astro::FormatRaDec(m_dImageCentreRa, m_dImageCentreDec);
    text += "\r\nЛевый верхний=" + astro::FormatRaDec(m_dCornerRa[0], m_dCornerDec[0]);
    text += "\r\nПравый нижний=" + astro::FormatRaDec(m_dCornerRa[3], m_dCornerDec[3]);
    if (!wcsNotWritten.empty())
        text += "\r\n\r\n" + wcsNotWritten;
    platform::ShowMessage(text, platform::MessageButtons::Ok, platform::MessageIcon::Information);
}

int CFieldIdentifier::CompleteIdentification(int markRadius, bool quiet, platform::CProgressTracker* tracker)
{
    CImageFrame& f = *m_pFrame;
    const TrialOutcome& o = m_trial;
    const double theta = std::atan(o.a[2] / o.b[2]) / kDeg;
    // Why the WCS cards asked for are not in the file; empty when they are.
    // Said once: in the report, or in quiet mode in the answer's error text.
    std::string wcsNotWritten;
    if (o.identified)
        wcsNotWritten = GiveFrameTheSolution(markRadius, quiet, theta);

    if (tracker)
        tracker->Step(1.0);

    m_bAnswerNotWritten = 0;
    if (!o.identified) {
        m_bIdentified = 0;
        if (quiet)
            m_bAnswerNotWritten =
                WriteAnswerFile(platform::DataFolder() + kAnswerFileName, FormatErrorAnswer(-1, kNotIdentified)) ? 0 : 1;
        else
            platform::TellStopped(identify::NotIdentifiedMessage(m_dAssumedScaleX, m_dAssumedScaleY, *m_pSettings),
                                  platform::MessageIcon::Information);
    } else {
        m_bIdentified = 1;
        ReportIdentified(quiet, theta, wcsNotWritten);
    }

    // Identified or not, the frame keeps the whole extract at the frame epoch.
    f.StoreCatalogStarColumns(std::move(m_catalog));
    m_catalog.Clear();
    std::vector<double>().swap(m_pXi);
    std::vector<double>().swap(m_pEta);
    return 1;
}

} // namespace catalog
