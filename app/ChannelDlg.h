#pragma once
// The colour-channel dialog: which of red, green and blue the BMP reader
// adds into the one channel of a 24- or 32-bit bitmap. The reader reaches it
// through the prompter (frame/io/ChannelPrompt.h); RegisterSmallDialogFaces
// registers its face.
#include "platform/ui/Dialog.h"

class CChannelDlg : public platform::ui::CDialog {
    Q_OBJECT
public:
    static constexpr int kRed = 1003, kGreen = 1008, kBlue = 1009;

    // All three switches 0; the dialog shows them all checked.
    explicit CChannelDlg(QWidget* parent = nullptr);
    ~CChannelDlg() override;

    int m_bRed = 0;    // check box 1003 "Красный"
    int m_bGreen = 0;  // check box 1008 "Зеленый"
    int m_bBlue = 0;   // check box 1009 "Голубой"

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    // Checks all three boxes: the default is the sum of the three colours.
    bool OnInitDialog() override;
    // Takes the three boxes into the switches and closes with OK.
    void OnOK() override;
};
