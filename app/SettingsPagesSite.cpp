// The shared part of the settings pages and the observatory, telescope and
// measurement pages.
#include "app/SettingsPages.h"

#include "astro/AstroConstants.h"
#include "settings/Properties.h"
#include "settings/SettingRanges.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/EscapedErrors.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace platform::ui;

namespace {

// Formats in two passes: a try in a fixed buffer, then an exactly sized string for a value with
// too many digits. The text can differ from the number behind it: 0.88399 becomes "0.884".
std::string Fixed3(double value)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.3f", value);
    if (n >= 0 && n < static_cast<int>(sizeof buffer))
        return buffer;
    // The first call gave the length without the closing null, so one more byte is reserved for it
    // and the resize below removes it. A value near 1e300 has over 300 digits before the point and
    // comes this way.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.3f", value);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// v truncated toward zero to whole multiples of 1/scale (no integer
// conversion, so a huge quotient cannot overflow).
double Truncate(double v, double scale) { return std::trunc(v * scale) / scale; }

} // namespace

// The sign comes from the flag, not from the number, because 0 has no sign of its own: degrees 0
// with positive 0 gives "-0", which ParseDegreeText turns back into the same pair. Degrees -5 with
// positive 1 gives "5".
std::string FormatDegreeText(std::int32_t degrees, std::int32_t positive)
{
    const long long magnitude = std::llabs(static_cast<long long>(degrees));
    return (positive == 0 ? "-" : "") + std::to_string(magnitude);
}

// Splits the text into a signed whole number and a separate sign flag, so a coordinate of 0° 30′
// south keeps its direction: "-0" gives degrees 0 and positive 0. Text without digits at the start
// gives degrees 0.
void ParseDegreeText(const std::string& text, std::int32_t& degrees, std::int32_t& positive)
{
    // The integer at the start, as the runtime's atoi reads it; out-of-range
    // values are clamped instead of being undefined.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    long long magnitude = 0;
    // The clamp is applied after each digit, so the running value stays within INT_MAX and the
    // next multiplication by ten fits in a long long however many digits follow. "99999999999"
    // ends as 2147483647, whose negation also fits in 32 bits.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        magnitude = std::min<long long>(magnitude * 10 + (text[i] - '0'), INT_MAX);
    const bool negative = text.find('-') != std::string::npos;
    degrees = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    positive = negative ? 0 : 1;
}

// Reads the number at the start of the text and ignores what follows, so a half-typed edit still
// gives a value: "3.5mm" gives 3.5, "12e" gives 12, and an empty text or "." gives 0. OnEdited
// uses that 0 to recognise an edit without a usable number.
double LeadingNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // The sign is taken by hand because std::from_chars accepts neither a leading plus nor white
    // space. The conversion starts behind it and the minus is applied at the end.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0.0;
    // An exponent counts only when digits follow it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // j looks ahead, and i follows it only when the exponent is complete: "2e+" is read as 2,
        // while "2e+1" gives 20.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            i = j;
        }
    }
    double value = 0.0;
    // std::from_chars does not depend on the locale, so the point is the decimal separator under a
    // Russian locale too, and "3,5" is read as 3.
    const auto result = std::from_chars(text.data() + start, text.data() + i, value);
    if (result.ec == std::errc::result_out_of_range)
        value = HUGE_VAL;  // overflow reads as infinity, as the runtime's reader gives
    return negative ? -value : value;
}

// CSettingsPage

bool CSettingsPage::TakeDefaults()
{
    if (!m_pSettings)
        return false;
    // The work is done on a copy, so the real settings stay untouched and each failure below
    // leaves the page's fields as they were. The page's current fields go in first, the file's
    // image over them, and CopyFrom brings the result back. The controls are not refreshed here:
    // the page's OnDefault does that after a true result.
    CProperties scratch(*m_pSettings);
    CopyTo(scratch);
    const std::string path = platform::DataFolder() + "orvela.dpr";
    std::string image;
    try {
        platform::File file(path, platform::File::Mode::Read);
        constexpr std::int64_t kLargest =
            CProperties::kPrpHeadSize + CProperties::kMaxWatchFolder + CProperties::kPrpTailSize;
        // The size is capped at the largest image the format allows, so a long file is not read
        // whole. The second resize drops the bytes that the read did not deliver.
        image.resize(static_cast<std::size_t>(std::min(file.Length(), kLargest)));
        image.resize(file.Read(image.data(), image.size()));
    } catch (const platform::FileError&) {
        ReportCurrentException();
        return false;
    }
    if (scratch.ApplyFileImage(image) == CProperties::PrpStatus::Misfit) {
        platform::ShowMessage(path + ": the file of default settings is damaged.", platform::MessageButtons::Ok,
                              platform::MessageIcon::Exclamation);
        return false;
    }
    CopyFrom(scratch);
    return true;
}

// CMyPropertyPage1

CMyPropertyPage1::CMyPropertyPage1() : CSettingsPage("Обсерватория")
{
    // Control ids are local to a page: 1039 is the defaults button here, but a browse button on
    // CMyPropertyPage7, and 1003 is a different check box from page to page.
    OnCommand(1039, [this] { OnDefault(); });
}

void CMyPropertyPage1::BuildControls()
{
    // The ids given here are the link to DoDataExchange, which uses the same numbers, so an id
    // must be changed in both places together.
    auto* grid = new QGridLayout(this);
    grid->addWidget(AddLabel("(град. мин. сек.)"), 0, 1, 1, 3);
    grid->addWidget(AddLabel("широта"), 1, 0);
    grid->addWidget(AddEdit(1019), 1, 1);
    grid->addWidget(AddEdit(1020), 1, 2);
    grid->addWidget(AddEdit(1023), 1, 3);
    grid->addWidget(AddLabel("долгота"), 2, 0);
    grid->addWidget(AddEdit(1024), 2, 1);
    grid->addWidget(AddEdit(1025), 2, 2);
    grid->addWidget(AddEdit(1026), 2, 3);
    grid->addWidget(AddLabel("Имя обс."), 3, 0);
    grid->addWidget(AddEdit(1032), 3, 1, 1, 3);
    grid->addWidget(AddLabel("высота"), 4, 0);
    grid->addWidget(AddEdit(1030), 4, 1);
    grid->addWidget(AddLabel("M"), 4, 2);
    grid->addWidget(AddLabel("время +"), 5, 0);
    grid->addWidget(AddEdit(1029), 5, 1);
    grid->addWidget(AddLabel("сек"), 5, 2);
    grid->addWidget(AddLabel("MPC код"), 6, 0);
    grid->addWidget(AddEdit(1034), 6, 1);
    auto* group = AddGroup("Формат MPC report ");
    auto* box = new QVBoxLayout(group);
    box->addWidget(AddCheck(1003, "включать звездную величину"));
    box->addWidget(AddCheck(1008, "включать доп. знак"));
    box->addWidget(AddCheck(1009, "доп. инормация в MpcReportOr"));
    grid->addWidget(group, 7, 0, 1, 4);
    grid->addWidget(AddButton(1039, "По умолчанию"), 8, 3);
}

void CMyPropertyPage1::DoDataExchange(CDataExchange* pDX)
{
    constexpr auto minutes = settings::kSexagesimalRange;
    DDX_Text(pDX, 1020, m_nLatMin);
    DDV_MinMaxInt(pDX, m_nLatMin, minutes.min, minutes.max);
    DDX_Text(pDX, 1023, m_nLatSec);
    DDV_MinMaxInt(pDX, m_nLatSec, minutes.min, minutes.max);
    DDX_Text(pDX, 1025, m_nLonMin);
    DDV_MinMaxInt(pDX, m_nLonMin, minutes.min, minutes.max);
    DDX_Text(pDX, 1026, m_nLonSec);
    DDV_MinMaxInt(pDX, m_nLonSec, minutes.min, minutes.max);
    DDX_Text(pDX, 1032, m_strObservatoryName);
    DDX_Text(pDX, 1030, m_dHeight);
    DDX_Text(pDX, 1029, m_dTimeCorrection);
    DDV_MinMaxDouble(pDX, m_dTimeCorrection, settings::kTimeCorrectionRange.min, settings::kTimeCorrectionRange.max);
    DDX_Text(pDX, 1034, m_strMpcCode);
    DDV_MaxChars(pDX, m_strMpcCode, 3);
    DDX_Check(pDX, 1003, m_bMpcIncludeMagnitude);
    DDX_Check(pDX, 1008, m_bMpcExtraDigit);
    DDX_Check(pDX, 1009, m_bMpcExtraInfo);
    // The degrees as CopyTo takes them from the texts; at their limit the
    // minutes and seconds are 0.
    auto coordinateWithin = [pDX](const std::string& text, int minutes, int seconds, settings::Range<int> range,
                                  const char* limitText) {
        std::int32_t degrees = 0, positive = 1;
        ParseDegreeText(text, degrees, positive);
        DDV_MinMaxInt(pDX, degrees, range.min, range.max);
        // The degree range alone would let 90° 30′ 0″ through, since 90 itself is allowed, so this
        // second check takes in the minutes and seconds. It applies when values are taken from the
        // controls, not when they are shown.
        if (pDX->m_bSaveAndValidate && !settings::CoordinateWithin(degrees, minutes, seconds, range)) {
            platform::ShowMessage(limitText, platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
            pDX->Fail();
        }
    };
    // The coordinates come last because their check reads the minutes and seconds, which must
    // already hold the values from this same exchange.
    DDX_Text(pDX, 1024, m_strLonDeg);
    coordinateWithin(m_strLonDeg, m_nLonMin, m_nLonSec, settings::kLongitudeDegreesRange,
                     "Долгота не может быть больше 360° 0′ 0″.");
    DDX_Text(pDX, 1019, m_strLatDeg);
    coordinateWithin(m_strLatDeg, m_nLatMin, m_nLatSec, settings::kLatitudeDegreesRange,
                     "Широта не может быть больше 90° 0′ 0″.");
}

namespace {

// The members the observatory page shares with the settings by name (the
// degree texts are converted on their own).
template <class Page, class Settings, class Visit>
void ObservatoryFields(Page& page, Settings& p, Visit visit)
{
    // One list serves both copies: kIntoPage and kIntoSettings choose the direction, and the
    // template parameters let either side be const. A field added here is carried both ways.
    visit(page.m_nLatMin, p.m_nLatMin);
    visit(page.m_nLatSec, p.m_nLatSec);
    visit(page.m_nLonMin, p.m_nLonMin);
    visit(page.m_nLonSec, p.m_nLonSec);
    visit(page.m_strObservatoryName, p.m_strObservatoryName);
    visit(page.m_dHeight, p.m_dHeight);
    visit(page.m_dTimeCorrection, p.m_dTimeCorrection);
    visit(page.m_strMpcCode, p.m_strMpcCode);
    visit(page.m_bMpcIncludeMagnitude, p.m_bMpcIncludeMagnitude);
    visit(page.m_bMpcExtraDigit, p.m_bMpcExtraDigit);
    visit(page.m_bMpcExtraInfo, p.m_bMpcExtraInfo);
}

} // namespace

void CMyPropertyPage1::CopyFrom(const CProperties& p)
{
    ObservatoryFields(*this, p, kIntoPage);
    m_strLonDeg = FormatDegreeText(p.m_nLonDeg, p.m_bLonPositive);
    m_strLatDeg = FormatDegreeText(p.m_nLatDeg, p.m_bLatPositive);
}

void CMyPropertyPage1::CopyTo(CProperties& p) const
{
    ObservatoryFields(*this, p, kIntoSettings);
    ParseDegreeText(m_strLonDeg, p.m_nLonDeg, p.m_bLonPositive);
    ParseDegreeText(m_strLatDeg, p.m_nLatDeg, p.m_bLatPositive);
}

void CMyPropertyPage1::OnDefault()
{
    if (TakeDefaults())
        UpdateData(false);
}

// CMyPropertyPage2

CMyPropertyPage2::CMyPropertyPage2() : CSettingsPage("Телескоп")
{
    OnCommand(1039, [this] { OnDefault(); });
    // These five numbers are tied by scale = pixel size * arc seconds in a radian / focal length,
    // so an edit of one can recompute others. The id is captured by value because the handler runs
    // after the loop has ended.
    for (int id : {1016, 1021, 1022, 1017, 1018})
        OnChange(id, [this, id] { OnEdited(id); });
}

void CMyPropertyPage2::BuildControls()
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(AddLabel("Имя"), 0, 0);
    grid->addWidget(AddEdit(1015), 0, 1, 1, 2);
    grid->addWidget(AddLabel("Фокусное расcт."), 1, 0);
    grid->addWidget(AddEdit(1016), 1, 1);
    grid->addWidget(AddLabel("мм"), 1, 2);

    auto* pixel = AddGroup("Размер пиксела");
    auto* pixelGrid = new QGridLayout(pixel);
    pixelGrid->addWidget(AddLabel("X"), 0, 0);
    pixelGrid->addWidget(AddEdit(1017), 0, 1);
    pixelGrid->addWidget(AddLabel("мм"), 0, 2);
    pixelGrid->addWidget(AddLabel("Y"), 1, 0);
    pixelGrid->addWidget(AddEdit(1018), 1, 1);
    pixelGrid->addWidget(AddLabel("мм"), 1, 2);
    grid->addWidget(pixel, 2, 0, 1, 3);

    auto* scale = AddGroup("Масштаб");
    auto* scaleGrid = new QGridLayout(scale);
    scaleGrid->addWidget(AddLabel("X"), 0, 0);
    scaleGrid->addWidget(AddEdit(1021), 0, 1);
    scaleGrid->addWidget(AddLabel("\"/px"), 0, 2);
    scaleGrid->addWidget(AddLabel("Y"), 1, 0);
    scaleGrid->addWidget(AddEdit(1022), 1, 1);
    scaleGrid->addWidget(AddLabel("\"/px"), 1, 2);
    grid->addWidget(scale, 3, 0, 1, 3);

    grid->addWidget(AddCheck(1003, "Новый масштаб"), 4, 0, 1, 3);
    grid->addWidget(AddCheck(1008, "Загружать часть изображения"), 5, 0, 1, 3);
    grid->addWidget(AddCheck(1009, "Не показывать диалог \"Обозначение объекта\""), 6, 0, 1, 3);
    grid->addWidget(AddButton(1039, "По умолчанию"), 7, 2);
}

// For the five numbers only the texts are exchanged, while the doubles change in OnEdited and
// CopyFrom. A scale of 0.88399 shown as "0.884" therefore keeps its full value when the page is
// opened and left without an edit.
void CMyPropertyPage2::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, 1015, m_strTelescopeName);
    DDX_Check(pDX, 1003, m_bNewScale);
    DDX_Check(pDX, 1008, m_bLoadPartOfImage);
    DDX_Check(pDX, 1009, m_bNoDesignationDialog);
    // The numbers come from the rules of the edits (OnEdited), which take
    // "1e999" as infinity and can divide one infinity by another: leaving
    // the page holds each to a finite one. The rules' own exchanges check
    // nothing, so that typing is never interrupted.
    constexpr auto finite = settings::kFiniteRange;
    // Tests the double that OnEdited or CopyFrom left in the member, not the text exchanged just
    // before it.
    auto finiteNumber = [&](double value) {
        if (m_bLeaving)
            DDV_MinMaxDouble(pDX, value, finite.min, finite.max);
    };
    DDX_Text(pDX, 1022, m_strScaleY);
    finiteNumber(m_dScaleY);
    DDX_Text(pDX, 1016, m_strFocalLength);
    finiteNumber(m_dFocalLength);
    DDX_Text(pDX, 1017, m_strPixelSizeX);
    finiteNumber(m_dPixelSizeX);
    DDX_Text(pDX, 1018, m_strPixelSizeY);
    finiteNumber(m_dPixelSizeY);
    DDX_Text(pDX, 1021, m_strScaleX);
    finiteNumber(m_dScaleX);
}

bool CMyPropertyPage2::OnKillActive()
{
    // The flag covers just the base call, which runs the exchange for leaving the page. It is
    // cleared whether or not the page may be left; otherwise the next keystroke would be checked
    // as well.
    m_bLeaving = true;
    const bool taken = CSettingsPage::OnKillActive();
    m_bLeaving = false;
    return taken;
}

bool CMyPropertyPage2::OnInitDialog()
{
    // CopyFrom fills the doubles but not their texts, so the texts are made here and a further
    // exchange puts them into the edits.
    CSettingsPage::OnInitDialog();
    FormatNumbers();
    UpdateData(false);
    return true;
}

void CMyPropertyPage2::FormatNumbers()
{
    m_strFocalLength = Fixed3(m_dFocalLength);
    m_strPixelSizeX = Fixed3(m_dPixelSizeX);
    m_strPixelSizeY = Fixed3(m_dPixelSizeY);
    m_strScaleX = Fixed3(m_dScaleX);
    m_strScaleY = Fixed3(m_dScaleY);
}

void CMyPropertyPage2::OnEdited(int id)
{
    UpdateData(true);
    // Only the edits a rule rewrites are shown again, so the text being typed
    // (and its caret) stays as the user left it.
    std::vector<int> changed;
    auto show = [&changed](std::string& text, double value, int edit) {
        text = Fixed3(value);
        changed.push_back(edit);
    };
    constexpr double k = astro::Arcs206265; // arc seconds in a radian, as the program counts them
    switch (id) {
    case 1016:
        // A pixel size that is zero, empty or unreadable would make the scale 0, so 0.015 mm takes
        // its place and is shown.
        m_dPixelSizeX = LeadingNumber(m_strPixelSizeX);
        if (m_dPixelSizeX == 0) {
            m_dPixelSizeX = 0.015;
            show(m_strPixelSizeX, m_dPixelSizeX, 1017);
        }
        m_dPixelSizeY = LeadingNumber(m_strPixelSizeY);
        if (m_dPixelSizeY == 0) {
            m_dPixelSizeY = 0.015;
            show(m_strPixelSizeY, m_dPixelSizeY, 1018);
        }
        m_dFocalLength = LeadingNumber(m_strFocalLength);
        // At 5 or below the scales keep their values: the "3" of a half-typed "3500" does not
        // touch them, while "35" already does. The test also keeps zero out of the division.
        if (m_dFocalLength > 5) {
            // With a pixel of 0.015 mm and a focal length of 3500 mm the quotient, cut to five
            // decimals, is 0.88399 arc seconds per pixel, and the edit shows "0.884".
            m_dScaleX = Truncate(m_dPixelSizeX * k / m_dFocalLength, 100000);
            m_dScaleY = Truncate(m_dPixelSizeY * k / m_dFocalLength, 100000);
            show(m_strScaleX, m_dScaleX, 1021);
            show(m_strScaleY, m_dScaleY, 1022);
        }
        break;
    case 1021:
        m_dPixelSizeX = LeadingNumber(m_strPixelSizeX);
        if (m_dPixelSizeX == 0) {
            m_dPixelSizeX = 0.015;
            show(m_strPixelSizeX, m_dPixelSizeX, 1017);
        }
        m_dScaleX = LeadingNumber(m_strScaleX);
        // The limit keeps zero and tiny scales out of the division, so the "0." on the way to
        // "0.95" leaves the focal length alone. At 0.95 with a pixel of 0.015 mm the focal length
        // becomes about 3256.8 mm.
        if (m_dScaleX > 0.0005) {
            m_dFocalLength = Truncate(m_dPixelSizeX * k / m_dScaleX, 1000);
            show(m_strFocalLength, m_dFocalLength, 1016);
        }
        break;
    case 1022:
        m_dPixelSizeY = LeadingNumber(m_strPixelSizeY);
        m_dScaleY = LeadingNumber(m_strScaleY);
        if (m_dPixelSizeY == 0) {
            m_dPixelSizeY = 0.015;
            show(m_strPixelSizeY, m_dPixelSizeY, 1018);
        }
        // An empty or zero Y scale counts as 0.95, so the focal length is still computed, unlike
        // in the X case, where a zero leaves it alone.
        if (m_dScaleY == 0)
            m_dScaleY = 0.95;  // the edit keeps its text
        if (m_dScaleY > 0.0005) {
            m_dFocalLength = Truncate(m_dPixelSizeY * k / m_dScaleY, 1000);
            show(m_strFocalLength, m_dFocalLength, 1016);
        }
        break;
    case 1017:
    case 1018: {
        // Both axes share this case: the references pick the X or the Y pair, and the other axis
        // keeps its values. A zero size is not replaced here, because this is the edit being
        // typed; an empty one gives a scale of 0.
        const bool x = id == 1017;
        double& pixel = x ? m_dPixelSizeX : m_dPixelSizeY;
        double& scale = x ? m_dScaleX : m_dScaleY;
        pixel = LeadingNumber(x ? m_strPixelSizeX : m_strPixelSizeY);
        m_dFocalLength = LeadingNumber(m_strFocalLength);
        // A missing focal length becomes 3500 mm, so the scale can be computed at once. One above
        // 0 and up to 5 is kept and leaves the scale unchanged.
        if (m_dFocalLength == 0) {
            m_dFocalLength = 3500;
            show(m_strFocalLength, m_dFocalLength, 1016);
        }
        if (m_dFocalLength > 5) {
            scale = Truncate(pixel * k / m_dFocalLength, 100000);
            show(x ? m_strScaleX : m_strScaleY, scale, x ? 1021 : 1022);
        }
        break;
    }
    default:
        break;
    }
    // Set on each edit of the five numbers, even when no rule rewrote anything. The box is ticked
    // directly because no UpdateData(false) follows to show the member.
    m_bNewScale = 1;
    CheckDlgButton(1003, m_bNewScale);
    // Writing the changed edits one by one spares the edit being typed, which UpdateData(false)
    // would replace too. The last branch stands for 1022, the one remaining id that is passed to
    // show.
    for (int edit : changed) {
        const std::string& text = edit == 1016   ? m_strFocalLength
                                  : edit == 1017 ? m_strPixelSizeX
                                  : edit == 1018 ? m_strPixelSizeY
                                  : edit == 1021 ? m_strScaleX
                                                 : m_strScaleY;
        SetDlgItemText(edit, text);
    }
}

namespace {

// The members the telescope page shares with the settings by name.
template <class Page, class Settings, class Visit>
void TelescopeFields(Page& page, Settings& p, Visit visit)
{
    visit(page.m_dFocalLength, p.m_dFocalLength);
    visit(page.m_dScaleX, p.m_dScaleX);
    visit(page.m_dScaleY, p.m_dScaleY);
    visit(page.m_dPixelSizeX, p.m_dPixelSizeX);
    visit(page.m_dPixelSizeY, p.m_dPixelSizeY);
    visit(page.m_strTelescopeName, p.m_strTelescopeName);
    visit(page.m_bNewScale, p.m_bNewScale);
    visit(page.m_bLoadPartOfImage, p.m_bLoadPartOfImage);
    visit(page.m_bNoDesignationDialog, p.m_bNoDesignationDialog);
}

} // namespace

void CMyPropertyPage2::CopyFrom(const CProperties& p) { TelescopeFields(*this, p, kIntoPage); }

void CMyPropertyPage2::CopyTo(CProperties& p) const { TelescopeFields(*this, p, kIntoSettings); }

void CMyPropertyPage2::OnDefault()
{
    if (!TakeDefaults())
        return;
    // TakeDefaults has replaced the doubles through CopyFrom, but not their texts; without this
    // call the exchange would show the old numbers.
    FormatNumbers();
    UpdateData(false);
}

// CMyPropertyPage3

CMyPropertyPage3::CMyPropertyPage3() : CSettingsPage("Измерения")
{
    OnCommand(1039, [this] { OnDefault(); });
}

void CMyPropertyPage3::BuildControls()
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(AddCheck(1008, "Показатель степени - переменная"), 0, 0, 1, 3);
    grid->addWidget(AddRadio(1011, "Профиль Лоренца", true), 1, 0, 1, 3);
    grid->addWidget(AddRadio(1012, "Профиль Мофата"), 2, 0, 1, 3);
    grid->addWidget(AddCheck(1009, "Изображения звезд - эллипсоидальные"), 3, 0, 1, 3);
    grid->addWidget(AddCheck(1010, "Смещение апетуры"), 4, 0, 1, 3);
    grid->addWidget(AddCheck(1013, "Общие A, B во взаимодей. изоб."), 5, 0, 1, 3);
    grid->addWidget(AddCheck(1014, "Центровка апертуры"), 6, 0, 1, 3);
    grid->addWidget(AddLabel("Апертура"), 7, 0);
    grid->addWidget(AddEdit(1006), 7, 1);
    grid->addWidget(AddLabel("px"), 7, 2);
    grid->addWidget(AddLabel("Показатель степени"), 8, 0);
    grid->addWidget(AddEdit(1007), 8, 1);
    auto* correction = AddCheck(1003, "Коррекция поля");
    correction->setEnabled(false);  // enabled only when the grid file opens
    grid->addWidget(correction, 9, 0, 1, 3);
    grid->addWidget(AddButton(1039, "По умолчанию"), 10, 2);
}

void CMyPropertyPage3::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, 1003, m_checkFieldCorrection);
    DDX_Check(pDX, 1008, m_bVariableExponent);
    // Each radio has a 0 or 1 member of its own, not one index for the pair, and both members are
    // stored in the settings.
    DDX_Check(pDX, 1011, m_bLorentzProfile);
    DDX_Check(pDX, 1012, m_bMoffatProfile);
    DDX_Check(pDX, 1009, m_bEllipticImages);
    DDX_Check(pDX, 1010, m_bFloatingAperture);
    DDX_Check(pDX, 1013, m_bCommonAB);
    DDX_Check(pDX, 1014, m_bApertureCentring);
    DDX_Text(pDX, 1006, m_nAperture);
    DDV_MinMaxInt(pDX, m_nAperture, settings::kApertureRange.min, settings::kApertureRange.max);
    DDX_Text(pDX, 1007, m_dExponent);
    DDX_Check(pDX, 1003, m_bFieldCorrection);
}

bool CMyPropertyPage3::OnInitDialog()
{
    CSettingsPage::OnInitDialog();
    platform::File grid;
    // Opening is the whole test, and nothing is read here. TryOpen reports failure through its
    // result, so a missing file just leaves the box disabled, where the throwing constructor used
    // in TakeDefaults would need a handler.
    if (grid.TryOpen(platform::DataFolder() + "corrfld.bin", platform::File::Mode::Read))
        m_checkFieldCorrection.EnableWindow(true);
    return true;
}

namespace {

// The members the measurement page shares with the settings by name.
template <class Page, class Settings, class Visit>
void MeasurementFields(Page& page, Settings& p, Visit visit)
{
    visit(page.m_bVariableExponent, p.m_bVariableExponent);
    visit(page.m_bLorentzProfile, p.m_bLorentzProfile);
    visit(page.m_bMoffatProfile, p.m_bMoffatProfile);
    visit(page.m_bEllipticImages, p.m_bEllipticImages);
    visit(page.m_bFloatingAperture, p.m_bFloatingAperture);
    visit(page.m_bCommonAB, p.m_bCommonAB);
    visit(page.m_bApertureCentring, p.m_bApertureCentring);
    visit(page.m_nAperture, p.m_nAperture);
    visit(page.m_dExponent, p.m_dExponent);
    visit(page.m_bFieldCorrection, p.m_bFieldCorrection);
}

} // namespace

void CMyPropertyPage3::CopyFrom(const CProperties& p) { MeasurementFields(*this, p, kIntoPage); }

void CMyPropertyPage3::CopyTo(CProperties& p) const { MeasurementFields(*this, p, kIntoSettings); }

void CMyPropertyPage3::OnDefault()
{
    // Everything but the field-correction switch comes from the file.
    const int fieldCorrection = m_bFieldCorrection;
    if (!TakeDefaults())
        return;
    // CopyFrom inside TakeDefaults has just replaced this member, so the saved value goes back
    // before the exchange shows it.
    m_bFieldCorrection = fieldCorrection;
    UpdateData(false);
}
