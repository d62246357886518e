/*
 * Gathers the settings of an automatic measuring run: the files, an optional lead object and an
 * optional search for known objects. The file part comes from the base class, whose page is built
 * and exchanged together with the controls added here. OnInitDialog decides what is on offer, from
 * the lead track in the report and from the presence of ephemeris files, and shows the members at
 * the end.
 */
#include "app/DlgAvtPo2.h"

#include "ops/AutoProcessing.h"
#include "platform/Folders.h"
#include "platform/ui/DataExchange.h"
#include "settings/EphemerisFiles.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

void CDlgAvtPo2::BuildControls()
{
    SetWindowText("Автоматическое измерение экват. координат");
    auto* layout = new QVBoxLayout(this);
    QGroupBox* files = AddGroup("Применить к файлам:");
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->addLayout(BuildGroupPage(), 1);
    layout->addWidget(files, 1);
    layout->addWidget(AddCheck(1003, "Координаты центра по ведущему объекту"));
    auto* lead = new QHBoxLayout;
    lead->addWidget(AddLabel("Имя ведущего объекта"));
    lead->addWidget(AddEdit(1007), 1);
    layout->addLayout(lead);
    layout->addWidget(AddCheck(1008, "Определять координаты известных объектов в поле зрения"));
    auto* magnitude = new QHBoxLayout;
    magnitude->addWidget(AddLabel("Предельная звезд. величина "));
    magnitude->addWidget(AddEdit(1015));
    magnitude->addStretch(1);
    layout->addLayout(magnitude);
    layout->addLayout(BuildOkCancel());
}

void CDlgAvtPo2::DoDataExchange(CDataExchange* pDX)
{
    ExchangeGroupPage(pDX);
    DDX_Check(pDX, 1003, m_bMarkLeadObject);
    DDX_Text(pDX, 1007, m_strLeadName);
    DDX_Check(pDX, 1008, m_bKnownObjects);
    DDX_Text(pDX, 1015, m_dLimitMagnitude);
    // The limits hold for the value exchanged on the line above, so the two calls stay together.
    DDV_MinMaxDouble(pDX, m_dLimitMagnitude, -2.0, 40.0);
}

bool CDlgAvtPo2::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The mask is set before the list is filled, so that the list can be built with it.
    m_strMask = "*.*";
    FillFileList();
    // The lead object box starts disabled and is enabled below only when a track was read, so it
    // cannot be ticked without one.
    GetDlgItem(1003)->setEnabled(false);
    ops::LeadTrack track;
    if (ops::ReadLeadTrack(platform::ResultsFolder() + ops::kMpcReportFile, track)) {
        // This order is the layout of m_leadTrack that its readers rely on: each pair holds the
        // first and second value.
        const double values[6] = {track.mjd1, track.mjd2, track.ra1, track.ra2, track.dec1, track.dec2};
        for (int i = 0; i < 6; ++i)
            m_leadTrack[i] = values[i];
        m_strLeadName = track.name;
        m_bMarkLeadObject = 1;
        GetDlgItem(1003)->setEnabled(true);
    }
    m_dLimitMagnitude = 18.0;
    if (!settings::EphemerisFilesFound()) {
        GetDlgItem(1008)->setEnabled(false);
        GetDlgItem(1015)->setEnabled(false);
        Item<QLineEdit>(1015)->setReadOnly(true);
    }
    // The exchange comes last, to carry the name, the tick and the magnitude set above into the
    // controls.
    UpdateData(false);
    return true;
}
