/*
 * Holds a display background and range in stored units and keeps two sliders, two edits in
 * physical units and a histogram window in step with them. Slider moves, histogram changes and
 * automatic levels first go through Refresh, so that a frame newly put in the slot is adopted
 * before its levels are touched. The view is told by posted messages and can read the result
 * through the getters. SetParameters belongs before Create, because OnInitDialog places the
 * controls from its values. The saved pair of levels is what Cancel returns to.
 */
#include "app/DisplayLevelsDialog.h"

#include "app/HistogramDialog.h"
#include "app/LogSlider.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/WindowMessages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace platform::ui;

double DisplayLevelScale::Span() const
{
    const double span = maxValue - minValue;
    // The position methods divide by this value, so 0 must not come out. With minimum and maximum
    // both 500 the span is 1 and SliderBase is 498.995.
    return span > 0 ? span : 1.0;
}

double DisplayLevelScale::SliderBase() const
{
    // For values 0 to 1000 the base is 1000 - 1005 = -5, so the smallest value lies just above the
    // bottom of the slider.
    return maxValue - Span() * 1.005;
}

double DisplayLevelScale::BackgroundAt(int pos) const
{
    const double base = SliderBase();
    // Slider positions grow downwards while values grow upwards, hence 1000 - pos here and in the
    // three other conversions.
    return base + LogSliderFraction(1000 - pos) * (maxValue - base);
}

int DisplayLevelScale::BackgroundPosition(double background) const
{
    const double base = SliderBase();
    // The inverse of BackgroundAt: the height above the base in thousandths, counted from 1. For
    // values 0 to 1000 and a background of 500 it is 505 * 1000 / 1005 + 1, about 503.5.
    return 1000 - LogSliderSteps((background - base) * 1000 / (maxValue - base) + 1);
}

double DisplayLevelScale::RangeAt(int pos) const
{
    return LogSliderFraction(1000 - pos) * Span();
}

int DisplayLevelScale::RangePosition(double range) const
{
    const double steps = std::trunc(range * 1000 / Span());
    int k = 1;
    // The bounds are tested before the cast, because converting a double outside int's range is
    // undefined. A negative, huge or NaN count fails the test and keeps k at 1, the bottom of the
    // scale. With a span of 1000, a range of 250 gives k = 251, and a range of 3000 is held at
    // 1001.
    if (steps >= 0 && steps < INT_MAX)
        k = std::min(static_cast<int>(steps) + 1, 1001);
    return 1000 - LogSliderSteps(k);
}

double WidestRange(double minValue, double maxValue)
{
    // For values 0 to 65535 the result is INT_MAX, 2147483647; the frame's own span wins only when
    // it is larger than that.
    return std::max(static_cast<double>(INT_MAX), maxValue - minValue);
}

// The histogram object is made here and lives as long as this dialog, whether its window is open
// or not, so the handlers can hand it levels without a null test.
CDisplayLevelsDialog::CDisplayLevelsDialog(QObject* notify, QWidget* parent)
    : CDialog(parent), m_pNotifyWnd(notify), m_pHistogram(std::make_unique<CHistogramDialog>(this))
{
    // The other scroll arguments are dropped: OnSliderMoved finds out which slider moved by
    // comparing positions.
    OnVScroll([this](int code, int, int) { OnSliderMoved(code); });
    for (int id : {IDC_STYLE0, IDC_STYLE1, IDC_STYLE2})
        OnCommand(id, [this] { OnStyle(); });
    OnCommand(IDC_HISTOGRAM, [this] { OnHistogramCheck(); });
    OnCommand(IDC_APPLY_TO_ALL, [this] { m_bApplyToAll = IsDlgButtonChecked(IDC_APPLY_TO_ALL); });
    auto& messages = MessagesOf(this);
    messages.On(WM_DISPLAY_LEVELS_AUTO, [this](WParam, LParam) -> LResult {
        OnAutoLevels();
        return 0;
    });
    messages.On(WM_HISTOGRAM_LEVELS_CHANGED, [this](WParam, LParam) -> LResult {
        OnHistogramLevels();
        return 0;
    });
    messages.On(WM_HISTOGRAM_CLOSED, [this](WParam, LParam) -> LResult {
        OnHistogramClosed();
        return 0;
    });
}

CDisplayLevelsDialog::~CDisplayLevelsDialog() = default;

void CDisplayLevelsDialog::BuildControls()
{
    SetWindowText("Orvela2");
    auto* layout = new QVBoxLayout(this);
    auto* levels = new QHBoxLayout;
    const struct {
        const char* title;
        int slider;
        int edit;
    } columns[] = {{"Фон", IDC_BACKGROUND_SLIDER, IDC_BACKGROUND}, {"Диапозон", IDC_RANGE_SLIDER, IDC_RANGE}};
    for (const auto& c : columns) {
        QGroupBox* group = AddGroup(c.title);
        auto* grid = new QGridLayout(group);
        QSlider* slider = AddSlider(c.slider, Qt::Vertical);
        slider->setMinimumHeight(220);
        grid->addWidget(slider, 0, 0, 3, 1, Qt::AlignHCenter);
        grid->addWidget(AddLabel("max"), 0, 1, Qt::AlignTop);
        grid->addWidget(AddLabel("min"), 2, 1, Qt::AlignBottom);
        grid->addWidget(AddEdit(c.edit), 3, 0, 1, 2);
        levels->addWidget(group);
    }
    layout->addLayout(levels);
    QGroupBox* styles = AddGroup("Стиль автоконтраста");
    auto* styleLayout = new QVBoxLayout(styles);
    styleLayout->addWidget(AddRadio(IDC_STYLE0, "Слабые объекты", true));
    styleLayout->addWidget(AddRadio(IDC_STYLE1, "Слабые объекты (мягкий)"));
    styleLayout->addWidget(AddRadio(IDC_STYLE2, "Визуально-двойные "));
    layout->addWidget(styles);
    layout->addWidget(AddCheck(IDC_HISTOGRAM, "Гистограмма"));
    layout->addWidget(AddCheck(IDC_APPLY_TO_ALL, "Прим. ко всем изображ."));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Отмена"));
    layout->addLayout(buttons);
}

void CDisplayLevelsDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_RANGE_SLIDER, m_rangeSlider);
    DDX_Control(pDX, IDC_BACKGROUND_SLIDER, m_backgroundSlider);
    DDX_Control(pDX, IDC_RANGE, m_rangeEdit);
    DDX_Text(pDX, IDC_BACKGROUND, m_dBackgroundText);
    DDX_Text(pDX, IDC_RANGE, m_dRangeText);
    // Typed values count only when BSCALE converts them (OnOK).
    if (m_dBScale != 0) {
        // The edit holds physical units, so the stored limit is scaled by BSCALE. The absolute
        // value keeps the lower bound below the upper one when BSCALE is negative: with -2 and a
        // limit of 2147483647 the bounds are -4294967294 and 4294967294.
        const double widest = WidestRange(m_dMinValue, m_dMaxValue) * std::fabs(m_dBScale);
        DDV_MinMaxDouble(pDX, m_dRangeText, -widest, widest);
        // A range shown at the bound may read back just beyond it.
        if (pDX->m_bSaveAndValidate)
            m_dRangeText = std::clamp(m_dRangeText, -widest, widest);
    }
    DDX_Check(pDX, IDC_STYLE0, m_bStyle0);
    DDX_Check(pDX, IDC_STYLE1, m_bStyle1);
    DDX_Check(pDX, IDC_STYLE2, m_bStyle2);
    DDX_Check(pDX, IDC_HISTOGRAM, m_bHistogram);
    DDX_Check(pDX, IDC_APPLY_TO_ALL, m_bApplyToAll);
}

void CDisplayLevelsDialog::SetParameters(double minValue, double background, double range, double maxValue,
                                         double bzero, double bscale, int style)
{
    m_dMinValue = minValue;
    // The second copy is the undo value for OnCancel; slider, histogram and typed changes leave it
    // alone.
    m_dBackground = m_dSavedBackground = background;
    m_dRange = m_dSavedRange = range;
    m_dMaxValue = maxValue;
    m_dBZero = bzero;
    m_dBScale = bscale;
    m_nStyle = static_cast<std::int16_t>(style);
}

bool CDisplayLevelsDialog::Create(CImageFrame** currentFrame)
{
    // The address of the slot is kept besides the frame in it, so that Refresh can notice a
    // replaced frame. The slot must therefore stay valid while the dialog uses it. A null slot is
    // accepted and makes Refresh do nothing.
    m_ppFrame = currentFrame;
    m_pFrame = currentFrame ? *currentFrame : nullptr;
    return CDialog::Create();
}

void CDisplayLevelsDialog::DestroyWindow()
{
    // The box stays cleared so that a new window does not show a histogram
    // that is not open.
    if (m_bHistogram)
        m_pHistogram->DestroyWindow();
    m_bHistogram = 0;
    CDialog::DestroyWindow();
}

bool CDisplayLevelsDialog::OnInitDialog()
{
    m_bStyle0 = m_nStyle == 0;
    m_bStyle1 = m_nStyle == 1;
    m_bStyle2 = m_nStyle == 2;
    m_bHistogram = 0;
    // This exchange also connects the slider members to their controls through DDX_Control, so it
    // comes before the SetRange calls; ShowLevels then sets positions within those ranges.
    UpdateData(false);
    m_rangeSlider.SetRange(0, 1000);
    m_backgroundSlider.SetRange(0, 1000);
    ShowLevels();
    return true;
}

void CDisplayLevelsDialog::ShowEdits()
{
    // The background is a value and takes BZERO; the range is a difference and takes BSCALE alone.
    // With BZERO 32768 and BSCALE 2, a background of 50 shows as 32868 and a range of 200 as 400.
    m_dBackgroundText = std::trunc(m_dBackground * m_dBScale + m_dBZero);
    m_dRangeText = std::trunc(m_dRange * m_dBScale);
    if (!HasWindow())
        return;
    // Writing just these two edits leaves the radio buttons and check boxes as they are, which a
    // full UpdateData(false) would overwrite from the members.
    SetDlgItemText(IDC_BACKGROUND, FormatExchangeDouble(m_dBackgroundText));
    SetDlgItemText(IDC_RANGE, FormatExchangeDouble(m_dRangeText));
}

void CDisplayLevelsDialog::ShowLevels()
{
    const DisplayLevelScale scale = Scale();
    // The positions are remembered so that OnSliderMoved can tell a thumb the user moved from one
    // placed here. Without this, a level that falls between two slider positions would be rounded
    // by a move of the other slider.
    m_nBackgroundSliderPos = scale.BackgroundPosition(m_dBackground);
    m_nRangeSliderPos = scale.RangePosition(m_dRange);
    if (HasWindow()) {
        m_backgroundSlider.SetPos(m_nBackgroundSliderPos);
        m_rangeSlider.SetPos(m_nRangeSliderPos);
    }
    ShowEdits();
}

void CDisplayLevelsDialog::Refresh()
{
    CImageFrame* frame = m_ppFrame ? *m_ppFrame : nullptr;
    if (!frame)
        return;
    const bool changed = frame != m_pFrame;
    if (changed) {
        m_pFrame = frame;
        // The undo pair is replaced too, so Cancel after a change of frame restores the new
        // frame's levels and not those of the previous one. If the frame is the same, the levels
        // held here stay and only its value range and units are read again.
        m_dBackground = m_dSavedBackground = frame->m_dDisplayBackground;
        m_dRange = m_dSavedRange = frame->m_dDisplayRange;
    }
    // The new frame's scale and units first, so that its sliders and edits
    // are placed on its own value range.
    m_dMaxValue = frame->m_dMaxValue;
    m_dMinValue = frame->m_dMinValue;
    m_dBZero = frame->m_dBZero;
    m_dBScale = frame->m_dBScale;
    if (changed)
        ShowLevels();
}

void CDisplayLevelsDialog::OnSliderMoved(int code)
{
    // Other scroll codes are passed over, so no levels are worked out or posted for them.
    if (code != TB_PAGEUP && code != TB_PAGEDOWN && code != TB_THUMBPOSITION)
        return;
    Refresh();
    const DisplayLevelScale scale = Scale();
    const int backgroundPos = m_backgroundSlider.GetPos();
    // Both sliders share this handler. Only a level whose position changed is recalculated; the
    // other keeps its exact value.
    if (backgroundPos != m_nBackgroundSliderPos) {
        m_nBackgroundSliderPos = backgroundPos;
        m_dBackground = scale.BackgroundAt(backgroundPos);
    }
    const int rangePos = m_rangeSlider.GetPos();
    if (rangePos != m_nRangeSliderPos) {
        m_nRangeSliderPos = rangePos;
        m_dRange = scale.RangeAt(rangePos);
    }
    ShowEdits();
    PostMessage(m_pNotifyWnd, WM_DISPLAY_LEVELS_CHANGED);
    // The histogram gets the levels even while closed; the repaint is needed only when it is open.
    m_pHistogram->SetLevels(m_dBackground, m_dRange);
    if (m_bHistogram)
        m_pHistogram->update();
}

int CDisplayLevelsDialog::SelectedStyle() const
{
    if (IsDlgButtonChecked(IDC_STYLE1))
        return 1;
    if (IsDlgButtonChecked(IDC_STYLE2))
        return 2;
    // With no button checked, the style already held stays in force.
    return IsDlgButtonChecked(IDC_STYLE0) ? 0 : m_nStyle;
}

void CDisplayLevelsDialog::OnStyle()
{
    m_nStyle = static_cast<std::int16_t>(SelectedStyle());
    m_bStyle0 = m_nStyle == 0;
    m_bStyle1 = m_nStyle == 1;
    m_bStyle2 = m_nStyle == 2;
    // No levels are computed here: this asks the view for them. The same message arriving at this
    // dialog runs OnAutoLevels.
    PostMessage(m_pNotifyWnd, WM_DISPLAY_LEVELS_AUTO);
}

void CDisplayLevelsDialog::OnAutoLevels()
{
    // For an unchanged frame Refresh does not reload the levels, so new ones appear here only if
    // SetParameters has stored them beforehand.
    Refresh();
    ShowLevels();
    m_pHistogram->SetLevels(m_dBackground, m_dRange);
    if (m_bHistogram)
        m_pHistogram->update();
}

void CDisplayLevelsDialog::OnHistogramLevels()
{
    // Refresh must come before the histogram's levels are taken: after a change of frame it would
    // overwrite them with the frame's own.
    Refresh();
    m_dBackground = m_pHistogram->GetBackground();
    m_dRange = m_pHistogram->GetRange();
    ShowLevels();
    PostMessage(m_pNotifyWnd, WM_DISPLAY_LEVELS_CHANGED);
}

void CDisplayLevelsDialog::OnHistogramCheck()
{
    m_bHistogram = IsDlgButtonChecked(IDC_HISTOGRAM);
    if (m_bHistogram)
        m_pHistogram->Create(m_ppFrame, m_dBackground, m_dRange);
    else
        m_pHistogram->DestroyWindow();
}

void CDisplayLevelsDialog::OnHistogramClosed()
{
    if (m_bHistogram)
        m_pHistogram->DestroyWindow();
    m_bHistogram = 0;
    if (HasWindow())
        CheckDlgButton(IDC_HISTOGRAM, 0);
}

void CDisplayLevelsDialog::OnOK()
{
    if (!UpdateData(true))
        return;
    // Typed values count only here. With BSCALE 0 they have no stored
    // value: the slider levels stay.
    if (m_dBScale != 0) {
        const double background = (m_dBackgroundText - m_dBZero) / m_dBScale;
        const double range = m_dRangeText / m_dBScale;
        // A very small BSCALE can make a quotient overflow. The two values are taken together or
        // not at all, so the background and range always belong together. With BZERO 32768 and
        // BSCALE 2, typed 32868 and 400 become 50 and 200.
        if (std::isfinite(background) && std::isfinite(range)) {
            m_dBackground = background;
            m_dRange = range;
        }
    }
    m_nStyle = static_cast<std::int16_t>(SelectedStyle());
    PostMessage(m_pNotifyWnd, WM_DISPLAY_LEVELS_OK);
    CDialog::OnOK();
}

void CDisplayLevelsDialog::OnCancel()
{
    // The levels go back before the message is posted, so a receiver that asks the getters finds
    // the restored pair.
    m_dBackground = m_dSavedBackground;
    m_dRange = m_dSavedRange;
    PostMessage(m_pNotifyWnd, WM_DISPLAY_LEVELS_CANCEL);
    CDialog::OnCancel();
}
