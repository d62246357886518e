#pragma once
// "Настройка уровня сигнала": the detection level of the moving-object
// search for one of its two frames, on a logarithmic slider with the level
// typed or shown in an edit. Every change is sent to the view at once, which
// detects at that level and redraws; OK hands the level to the search
// settings dialog that opened this one.
#include "platform/ui/Dialog.h"

#include <string>

class CSignalLevelDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    static constexpr int IDC_LEVEL_SLIDER = 1000;
    static constexpr int IDC_LEVEL = 1004;

    // Codes of WM_MOVING_OBJECTS_CMD (wParam) that this dialog sends.
    static constexpr int kCodeStart = 1;       // to the view, lParam the frame code
    static constexpr int kCodeLevel = 2;       // to the view, lParam trunc(level)
    static constexpr int kCodeAccept = 3;      // to the parent dialog, lParam trunc(level)
    static constexpr int kCodeSecondFrame = 4; // to the view before a change in mode 2
    static constexpr int kCodeFirstFrame = 5;  // to the view before a change in mode 1

    // parentDialog receives the level on OK; view receives every change.
    // mode 1 is the search's first frame, 2 its second.
    CSignalLevelDialog(QObject* parentDialog, QObject* view, int frameCode, double initialLevel, int mode,
                       QWidget* parent = nullptr);

    bool Create() { return CDialog::Create(); }

    // The level range of the slider: 0 and 32000 until the view narrows
    // them while it handles the start code.
    double m_dMinLevel = 0;
    double m_dMaxLevel = 32000;
    double m_dLevel = 0;

    // Slider position of level, and level at position p, between the base
    // and m_dMaxLevel.
    int PositionOf(double level) const;
    double LevelAt(int pos) const;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    // Sends the start code with the frame code to the view. The view's
    // moving-object search detects the frame's objects while handling it
    // and narrows m_dMinLevel and m_dMaxLevel to their signal range.
    void StartSearchLevels();
    void OnSliderMoved(int code);
    void OnLevelEdited();
    void SendToView(int code, double value);
    void SendBeforeChange();
    void ShowLevel();

    QObject* m_pView;
    QObject* m_pParentDialog;
    int m_nFrameCode;
    double m_dInitialLevel;
    int m_nMode;
    double m_dSliderBase = 0;
    int m_nSliderPos = 0;
    std::string m_strLevel;
    platform::ui::CSliderCtrl m_slider;
};
