#pragma once
// "Автоматическое измерение экват. координат": the folder and mask of the
// frames of an automatic-processing run, the lead object offered from the
// MPC report of earlier work, and the known-object search with its
// limiting magnitude.
#include "app/GroupOfImagesDialog.h"

#include <string>

class CDlgAvtPo2 : public CGroupOfImagesDialog {
    Q_OBJECT
public:
    explicit CDlgAvtPo2(QWidget* parent = nullptr) : CGroupOfImagesDialog(parent) {}

    int m_bMarkLeadObject = 0;        // check 1003, enabled when a lead object was found
    std::string m_strLeadName;        // edit 1007
    int m_bKnownObjects = 0;          // check 1008
    double m_dLimitMagnitude = 18.0;  // edit 1015, -2 to 40
    // The lead track found in the MPC report: MJD1, MJD2, RA1, RA2, Dec1,
    // Dec2.
    double m_leadTrack[6] = {0, 0, 0, 0, 0, 0};

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
};
