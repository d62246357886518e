#pragma once
// "Извлечение плоского поля из группы изображений": the group-of-images
// page, the percentage of values used per pixel (1007) and the run's status
// (1015). OK starts the run (ops/FlatFromGroup.h), stepped by the dialog's
// own 5 ms timer 1001; the dialog ends as by OK when the result is in the
// frame and as by Cancel when the group gives none. Cancel ends it at any
// time; the frame then keeps the file opened last, untouched by the result.
#include "app/GroupOfImagesDialog.h"
#include "ops/FlatFromGroup.h"

#include <memory>

class CImageFrame;
class CProperties;
class CorvelaView;

// The dialog's timer, on its own window (apart from the view's of the same
// number).
inline constexpr unsigned ID_TIMER_GROUP_FLAT = 1001;

class CDlgSntz : public CGroupOfImagesDialog {
    Q_OBJECT
public:
    explicit CDlgSntz(QWidget* parent = nullptr);
    ~CDlgSntz() override;

    // Keeps the frame every file is opened into, the view and the settings
    // for the readers, then runs the dialog; returns its result.
    virtual int DoModalWithFrame(CImageFrame* frame, CorvelaView* view, CProperties* settings);

    std::string m_strPercent; // 1007, " 70%" when the dialog opens
    std::string m_strStatus;  // 1015
    int m_nFileCount = 0;     // files listed last
    CImageFrame* m_pFrame = nullptr;
    CorvelaView* m_pView = nullptr;
    CProperties* m_pSettings = nullptr;
    // The run, made by DoModalWithFrame.
    std::unique_ptr<ops::FlatFromGroupRun> m_run;

    // One tick of the run (the timer's handler).
    void OnTimer(unsigned id);

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnGroupListed(int count) override;
};
