/*
 * Collects the thresholds for finding objects in two images and, on OK, saves them and sends the
 * view the search command. SetParameters stores the defaults and opens the window; OnInitDialog
 * then prefers saved values and falls back on those defaults. A level button opens a second dialog
 * for one image, whose accepted level returns as a message to OnLevelMessage. UpdateData moves
 * values between members and controls, so handlers read the controls before using members and
 * write them back after changing members.
 */
#include "app/DlgSignalShum.h"

#include "app/OrvelaView.h"
#include "ephem/MovingObjectSearchSettings.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace platform::ui;

namespace {

ephem::ObjectSearchValues ValuesOf(const CDlgSignalShum& d)
{
    // The values are matched to fields by position, so this order must follow the struct: noise,
    // signal and pixels for each image, then the shifts and the count. The fixed-count switch is
    // not part of it; OnInitDialog sets it to 1 on each opening.
    return {d.m_nNoise1, d.m_dSignal1, d.m_nPixels1, d.m_nNoise2, d.m_dSignal2,
            d.m_nPixels2, d.m_dMinShift, d.m_dMaxShift, d.m_nObjectCount};
}

} // namespace

CDlgSignalShum::CDlgSignalShum(QObject* view, QWidget* parent) : CDialog(parent), m_pView(view)
{
    OnCommand(IDC_LEVEL1, [this] { OnLevel1(); });
    OnCommand(IDC_LEVEL2, [this] { OnLevel2(); });
    OnCommand(IDC_DEFAULTS, [this] { OnDefaults(); });
    OnCommand(IDC_FIXED_COUNT, [this] { OnFixedCount(); });
    // The same message id goes to the view with other codes; this handler acts on the accept code
    // alone.
    MessagesOf(this).On(WM_MOVING_OBJECTS_CMD, [this](WParam code, LParam level) { return OnLevelMessage(code, level); });
}

CDlgSignalShum::~CDlgSignalShum() = default;

void CDlgSignalShum::SetParameters(int noise1, int signal1, int pixels1, int noise2, int signal2, int pixels2,
                                   double minShift, double maxShift)
{
    m_nDefaultNoise1 = noise1;
    m_nDefaultSignal1 = signal1;
    m_nDefaultPixels1 = pixels1;
    m_nDefaultNoise2 = noise2;
    m_nDefaultSignal2 = signal2;
    m_nDefaultPixels2 = pixels2;
    m_dDefaultMinShift = minShift;
    m_dDefaultMaxShift = maxShift;
    // No image is being adjusted yet; OnLevelMessage changes neither signal while this is -1.
    m_nLevelImage = -1;
    // The window is opened after the defaults are stored, because OnInitDialog may fall back on
    // them.
    Create();
}

void CDlgSignalShum::DestroyWindow()
{
    // The level dialog was given a pointer to this one, so it goes first.
    m_pLevelDialog.reset();
    CDialog::DestroyWindow();
}

void CDlgSignalShum::BuildControls()
{
    SetWindowText("Поиск объектов");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AddCheck(IDC_FIXED_COUNT, "Поиск фиксированного числа вероятных объектов"));
    auto* shifts = new QGridLayout;
    shifts->addWidget(AddLabel("Число вероятных объектов"), 0, 0);
    shifts->addWidget(AddEdit(IDC_OBJECT_COUNT), 0, 1);
    shifts->addWidget(AddLabel("Минимальный сдвиг в пикселах"), 1, 0);
    shifts->addWidget(AddEdit(IDC_MIN_SHIFT), 1, 1);
    shifts->addWidget(AddLabel("Максимальный сдвиг в секундах"), 2, 0);
    shifts->addWidget(AddEdit(IDC_MAX_SHIFT), 2, 1);
    layout->addLayout(shifts);

    // The two image groups differ only in their ids and the blanks of the
    // signal label.
    auto imageGroup = [this, layout](const char* title, const char* signalLabel, int signal, int pixels, int noise,
                                     int level) {
        QGroupBox* group = AddGroup(title);
        auto* grid = new QGridLayout(group);
        grid->addWidget(AddLabel(signalLabel), 0, 0);
        grid->addWidget(AddEdit(signal), 0, 1);
        grid->addWidget(AddLabel("Минимальное число пикселов\nна изображении объекта (1...9)"), 1, 0);
        grid->addWidget(AddEdit(pixels), 1, 1);
        // The noise value has no visible control, but DoDataExchange still carries it through this
        // edit, so the edit has to exist.
        QLineEdit* hidden = AddEdit(noise);
        hidden->setVisible(false);
        grid->addWidget(hidden, 2, 0);
        grid->addWidget(AddButton(level, "Настройка"), 2, 1);
        layout->addWidget(group);
    };
    imageGroup("Изображение N 1", "Минимальный сигнал", IDC_SIGNAL1, IDC_PIXELS1, IDC_NOISE1, IDC_LEVEL1);
    imageGroup("Изображение N 2", "Минимальный  сигнал", IDC_SIGNAL2, IDC_PIXELS2, IDC_NOISE2, IDC_LEVEL2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddButton(IDC_DEFAULTS, "По умолчанию"));
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    layout->addLayout(buttons);
}

void CDlgSignalShum::DoDataExchange(CDataExchange* pDX)
{
    // These bindings give ShowFixedCount the controls it enables and disables, so an exchange has
    // to run before it.
    DDX_Control(pDX, IDC_OBJECT_COUNT, m_editCount);
    DDX_Control(pDX, IDC_SIGNAL2, m_editSignal2);
    DDX_Control(pDX, IDC_SIGNAL1, m_editSignal1);
    DDX_Control(pDX, IDC_DEFAULTS, m_buttonDefaults);
    DDX_Control(pDX, IDC_LEVEL2, m_buttonLevel2);
    DDX_Control(pDX, IDC_LEVEL1, m_buttonLevel1);
    DDX_Text(pDX, IDC_NOISE1, m_nNoise1);
    DDX_Text(pDX, IDC_PIXELS1, m_nPixels1);
    // A value outside the limits ends the exchange here. When reading, 0 pixels for the first
    // image leaves the members exchanged below at their old values.
    DDV_MinMaxInt(pDX, m_nPixels1, 1, 1000);
    DDX_Text(pDX, IDC_NOISE2, m_nNoise2);
    DDX_Text(pDX, IDC_PIXELS2, m_nPixels2);
    DDX_Text(pDX, IDC_SIGNAL1, m_dSignal1);
    DDX_Text(pDX, IDC_SIGNAL2, m_dSignal2);
    DDX_Text(pDX, IDC_MIN_SHIFT, m_dMinShift);
    DDX_Text(pDX, IDC_MAX_SHIFT, m_dMaxShift);
    DDX_Check(pDX, IDC_FIXED_COUNT, m_bFixedCount);
    DDX_Text(pDX, IDC_OBJECT_COUNT, m_nObjectCount);
    DDV_MinMaxInt(pDX, m_nObjectCount, 1, 300);
}

bool CDlgSignalShum::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Set before the branch, because OnDefaults passes the present count on and TakeValues does
    // not copy one. So 10 stays unless saved values replace it.
    m_nObjectCount = 10;
    ephem::ObjectSearchValues kept;
    if (ephem::LoadObjectSearchValues(kept)) {
        TakeValues(kept);
        m_nObjectCount = kept.count;
    } else {
        OnDefaults();
    }
    m_bFixedCount = 1;
    ShowFixedCount(true);
    UpdateData(false);
    return true;
}

void CDlgSignalShum::ShowFixedCount(bool fixed)
{
    // The two ways of searching exclude each other: a fixed count greys the signal edits, the
    // level buttons and the defaults button, and a free search greys the count. The pixel and
    // shift edits stay usable in both.
    for (CWndControl* free : {static_cast<CWndControl*>(&m_buttonLevel1), static_cast<CWndControl*>(&m_buttonLevel2),
                              static_cast<CWndControl*>(&m_buttonDefaults), static_cast<CWndControl*>(&m_editSignal1),
                              static_cast<CWndControl*>(&m_editSignal2)})
        free->EnableWindow(!fixed);
    m_editSignal1.SetReadOnly(fixed);
    m_editSignal2.SetReadOnly(fixed);
    m_editCount.EnableWindow(fixed);
    m_editCount.SetReadOnly(!fixed);
}

void CDlgSignalShum::OnFixedCount()
{
    UpdateData(true);
    // A bad value elsewhere stops the exchange before the switch: the
    // controls follow the box the user has just clicked all the same.
    m_bFixedCount = IsDlgButtonChecked(IDC_FIXED_COUNT);
    ShowFixedCount(m_bFixedCount != 0);
    update();
}

void CDlgSignalShum::TakeValues(const ephem::ObjectSearchValues& v)
{
    m_nNoise1 = v.noise1;
    m_dSignal1 = v.signal1;
    m_nPixels1 = v.pixels1;
    m_nNoise2 = v.noise2;
    m_dSignal2 = v.signal2;
    m_nPixels2 = v.pixels2;
    m_dMinShift = v.minShift;
    m_dMaxShift = v.maxShift;
}

void CDlgSignalShum::OnDefaults()
{
    // The order is that of the struct's fields, as in ValuesOf. The casts are needed because
    // braces do not allow an int variable to narrow to double. The count is passed only to fill
    // its place.
    TakeValues({m_nDefaultNoise1, static_cast<double>(m_nDefaultSignal1), m_nDefaultPixels1, m_nDefaultNoise2,
                static_cast<double>(m_nDefaultSignal2), m_nDefaultPixels2, m_dDefaultMinShift, m_dDefaultMaxShift,
                m_nObjectCount});
    UpdateData(false);
}

void CDlgSignalShum::OpenLevelDialog(int image, int code)
{
    // The view is told which frame is meant before the level dialog is made.
    SendMessage(m_pView, WM_MOVING_OBJECTS_CMD, static_cast<WParam>(code), 0);
    m_nLevelImage = image;
    // Reads what the user has typed, since the pixel count and signal are handed to the level
    // dialog below as its starting values.
    UpdateData(true);
    // Out of the way while the slider opens; the view shows the dialog again
    // once it has detected the peaks.
    setVisible(false);
    if (auto* view = qobject_cast<QWidget*>(m_pView))
        view->update();
    // The old dialog is destroyed first; the assignment alone would build the new one while the
    // old one still existed.
    m_pLevelDialog.reset();
    m_pLevelDialog = std::make_unique<CSignalLevelDialog>(this, m_pView, image == 1 ? m_nPixels1 : m_nPixels2,
                                                          image == 1 ? m_dSignal1 : m_dSignal2, image);
    m_pLevelDialog->Create();
}

void CDlgSignalShum::OnLevel1()
{
    OpenLevelDialog(1, CSignalLevelDialog::kCodeFirstFrame);
}

void CDlgSignalShum::OnLevel2()
{
    OpenLevelDialog(2, CSignalLevelDialog::kCodeSecondFrame);
}

LResult CDlgSignalShum::OnLevelMessage(WParam code, LParam)
{
    // A message that arrives after the level dialog has been dropped has no level to read and is
    // ignored.
    if (code != static_cast<WParam>(CSignalLevelDialog::kCodeAccept) || !m_pLevelDialog)
        return 0;
    // The level is cut, not rounded, to hundredths: 12.349 becomes 12.34.
    const double level = std::trunc(m_pLevelDialog->m_dLevel * 100) / 100;
    if (m_nLevelImage == 1)
        m_dSignal1 = level;
    else if (m_nLevelImage == 2)
        m_dSignal2 = level;
    // This writes all the fields back, not just the signal. The others keep what was typed because
    // OpenLevelDialog read them before hiding the window.
    UpdateData(false);
    return 0;
}

void CDlgSignalShum::OnOK()
{
    // An invalid value keeps the dialog open with its message: nothing is
    // kept and the search does not start on values only partly read.
    if (!UpdateData(true))
        return;
    // A file that cannot be written keeps nothing; the search runs all the
    // same.
    ephem::SaveObjectSearchValues(ValuesOf(*this));
    m_pLevelDialog.reset();
    CDialog::OnOK();
    // The command goes out last, after the values are saved and both dialogs have been closed, so
    // the search does not start with them in front of the view.
    SendMessage(m_pView, WM_MOVING_OBJECTS_CMD, static_cast<WParam>(kCodeSearch), 0);
}

void CDlgSignalShum::OnCancel()
{
    // The level dialog is dropped here as well, so it does not stay open without the dialog it
    // reports to.
    m_pLevelDialog.reset();
    CDialog::OnCancel();
}
