/*
 * Keeps one signal level in step between a slider, an edit and the view. OnInitDialog first lets
 * the view settle the range, then places the slider and sends the starting level. After that a
 * slider move or a typed number goes through the same sequence: announce the change, store the
 * level, update the other control, send the level. m_nSliderPos remembers the last position
 * handled, so that a repeated report of it does nothing.
 */
#include "app/SignalLevelDialog.h"

#include "app/LogSlider.h"
#include "app/OrvelaView.h"
#include "platform/CRuntime.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/WindowMessages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace {

constexpr double kLowestLevel = 0;
constexpr double kHighestLevel = 32000;

} // namespace

CSignalLevelDialog::CSignalLevelDialog(QObject* parentDialog, QObject* view, int frameCode, double initialLevel,
                                       int mode, QWidget* parent)
    : CDialog(parent), m_pView(view), m_pParentDialog(parentDialog), m_nFrameCode(frameCode),
      m_dInitialLevel(initialLevel), m_nMode(mode)
{
    OnHScroll([this](int code, int, int) { OnSliderMoved(code); });
    OnChange(IDC_LEVEL, [this] { OnLevelEdited(); });
}

void CSignalLevelDialog::BuildControls()
{
    SetWindowText("Настройка уровня сигнала");
    auto* layout = new QVBoxLayout(this);
    QSlider* slider = AddSlider(IDC_LEVEL_SLIDER, Qt::Horizontal);
    slider->setMinimumWidth(420);
    layout->addWidget(slider);
    auto* row = new QHBoxLayout;
    row->addWidget(AddLabel("Сигнал"));
    row->addWidget(AddEdit(IDC_LEVEL));
    row->addStretch(1);
    row->addWidget(AddButton(IDOK, "OK"));
    row->addWidget(AddButton(IDCANCEL, "Cancel"));
    layout->addLayout(row);
}

void CSignalLevelDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_LEVEL_SLIDER, m_slider);
    DDX_Text(pDX, IDC_LEVEL, m_strLevel);
}

// Maps the range from the base to m_dMaxLevel onto 1 to 1001 before the logarithmic step. With 0
// to 32000, level 32 gives u = 2 and level 16000 gives u = 501. The added 1 makes the base itself
// give 1, not 0, which has no logarithm.
int CSignalLevelDialog::PositionOf(double level) const
{
    // A range that the search narrowed to nothing has no scale: the thumb
    // goes to the end the level lies toward.
    const double width = m_dMaxLevel - m_dSliderBase;
    double u = 1;
    if (width > 0)
        u = (level - m_dSliderBase) * 1000 / width + 1;
    else if (level > m_dSliderBase)
        u = 1001;
    return LogSliderSteps(u);
}

double CSignalLevelDialog::LevelAt(int pos) const
{
    return m_dSliderBase + LogSliderFraction(pos) * (m_dMaxLevel - m_dSliderBase);
}

void CSignalLevelDialog::StartSearchLevels()
{
    SendToView(kCodeStart, m_nFrameCode);
}

// Only whole numbers travel in the message: a level of 123.75 arrives as 123, while m_dLevel keeps
// its fraction.
void CSignalLevelDialog::SendToView(int code, double value)
{
    SendMessage(m_pView, WM_MOVING_OBJECTS_CMD, static_cast<WParam>(code),
                static_cast<LParam>(platform::TruncToInt(value)));
}

void CSignalLevelDialog::SendBeforeChange()
{
    // Any mode other than 1 counts as the second frame.
    SendToView(m_nMode == 1 ? kCodeFirstFrame : kCodeSecondFrame, 0);
}

void CSignalLevelDialog::ShowLevel()
{
    m_strLevel = platform::Format("%9.2f", m_dLevel);
    SetDlgItemText(IDC_LEVEL, m_strLevel);
}

bool CSignalLevelDialog::OnInitDialog()
{
    m_dMinLevel = kLowestLevel;
    m_dMaxLevel = kHighestLevel;
    // The view may change both limits during this call, so the defaults must be set before it, and
    // the slider base and position taken after it.
    StartSearchLevels();
    m_dLevel = m_dInitialLevel;
    m_dSliderBase = m_dMinLevel;
    UpdateData(false);
    m_slider.SetRange(0, 1000);
    m_nSliderPos = PositionOf(m_dLevel);
    m_slider.SetPos(m_nSliderPos);
    ShowLevel();
    SendToView(kCodeLevel, m_dLevel);
    return true;
}

void CSignalLevelDialog::OnSliderMoved(int code)
{
    // Paging and the end of a thumb drag count; the reports during a drag are ignored, so the view
    // does not detect anew at each intermediate position.
    if (code != TB_PAGEUP && code != TB_PAGEDOWN && code != TB_THUMBPOSITION)
        return;
    const int pos = m_slider.GetPos();
    // Also protects a typed level: a report of the position already set would otherwise replace it
    // with the level computed from that position.
    if (pos == m_nSliderPos)
        return;
    m_nSliderPos = pos;
    SendBeforeChange();
    m_dLevel = LevelAt(pos);
    ShowLevel();
    SendToView(kCodeLevel, m_dLevel);
}

void CSignalLevelDialog::OnLevelEdited()
{
    // The limits here are the fixed 0 and 32000, not the range narrowed by the view; 40000 becomes
    // 32000.
    const double typed = std::clamp(platform::CrtAtof(GetDlgItemText(IDC_LEVEL)), kLowestLevel, kHighestLevel);
    // Text that is empty or not yet a number parses as 0, so zero is taken as unfinished typing
    // and the old level stays.
    if (typed == m_dLevel || typed == 0)
        return;
    SendBeforeChange();
    m_dLevel = typed;
    m_nSliderPos = PositionOf(m_dLevel);
    // The edit is not rewritten on this path, so the text keeps the form the user is typing.
    m_slider.SetPos(m_nSliderPos);
    SendToView(kCodeLevel, m_dLevel);
}

void CSignalLevelDialog::OnOK()
{
    SendMessage(m_pParentDialog, WM_MOVING_OBJECTS_CMD, static_cast<WParam>(kCodeAccept),
                static_cast<LParam>(platform::TruncToInt(m_dLevel)));
    CDialog::OnOK();
}

void CSignalLevelDialog::OnCancel()
{
    // The view has followed each change, so Cancel must send it the initial level again.
    m_dLevel = m_dInitialLevel;
    ShowLevel();
    SendToView(kCodeLevel, m_dLevel);
    CDialog::OnCancel();
}
