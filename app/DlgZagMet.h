#pragma once
// "Загрузить изображения с метеорами": the ranks, from and to, of the
// meteor records whose images the review opens; each 1 to 1,000,000.
#include "platform/ui/Dialog.h"

class CDlgZagMet : public platform::ui::CDialog {
    Q_OBJECT
public:
    explicit CDlgZagMet(QWidget* parent = nullptr);

    // Presets the two ranks and runs the dialog; returns its result.
    virtual int DoModalWithRange(int from, int to);

    int m_nFrom = 0; // 1004
    int m_nTo = 0;   // 1005

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
};
