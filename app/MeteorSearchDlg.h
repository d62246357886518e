#pragma once
// "Поиск метеоров в группе изображений": the group-of-images page (sorted
// list), open images or files, the binning that speeds the search up and
// whether the local background is taken off. The suffix field of the page's
// sibling dialog is there but hidden and disabled: the search writes no
// image.
#include "app/GroupOfImagesDialog.h"

class CMeteorSearchDlg : public CGroupOfImagesDialog {
    Q_OBJECT
public:
    explicit CMeteorSearchDlg(QWidget* parent = nullptr);

    int m_bOpenImages = 0;     // 1011 "уже открытым изображениям"
    int m_bFiles = 1;          // 1012 "файлам"
    std::string m_strSuffix;   // 1007, hidden and disabled, "VF"
    int m_nBinning = 3;        // 1015, 1 to 100: from "phw.bin" when it opens, else 3
    int m_bUseBackground = 1;  // 1003 "Учитывать фон"

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
};
