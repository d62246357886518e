#pragma once
// "Автоматическое измерение экват. координат": the folder and mask of the
// frames of an automatic-processing run, the lead object offered from the
// MPC report of earlier work, and the known-object search with its
// limiting magnitude.
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <string>

class CDlgAvtPo2 : public platform::ui::CDialog {
    Q_OBJECT
public:
    explicit CDlgAvtPo2(QWidget* parent = nullptr);

    std::string m_strFolder;          // edit 1004 "Папка", preset by the caller
    std::string m_strMask;            // edit 1005 "Маска", "*.*" when the dialog opens
    std::string m_strFileCount;       // edit 1006, "%d files"
    int m_bMarkLeadObject = 0;        // check 1003, enabled when a lead object was found
    std::string m_strLeadName;        // edit 1007
    int m_bKnownObjects = 0;          // check 1008
    double m_dLimitMagnitude = 18.0;  // edit 1015, -2 to 40
    // The lead track found in the MPC report: MJD1, MJD2, RA1, RA2, Dec1,
    // Dec2.
    double m_leadTrack[6] = {0, 0, 0, 0, 0, 0};
    platform::ui::CListCtrl m_fileList; // list 1045

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

private:
    void FillFileList();
    void OnChangeFolderOrMask();
    void OnBrowse();
};
