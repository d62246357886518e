#pragma once
// "Выравнивание фона": the group-of-images page (sorted list), whether the
// open images or the files of the group are levelled, the suffix of the
// levelled copies and the levelling's mask size.
#include "app/GroupOfImagesDialog.h"

class CDlgVyrFon : public CGroupOfImagesDialog {
    Q_OBJECT
public:
    explicit CDlgVyrFon(QWidget* parent = nullptr);

    int m_bOpenImages = 0;  // 1011 "уже открытым изображениям"
    int m_bFiles = 1;       // 1012 "файлам"
    std::string m_strSuffix; // 1007, "VF" when the dialog opens
    int m_nMaskSize = 0;    // 1015, 5 to 20, 5 when the dialog opens

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
};
