#pragma once
// "Блинкование": the blink period in seconds, typed or stepped faster and
// slower by the fourth root of two. A modeless window that talks to the view
// only by posting it the new period (WM_SET_BLINK_PERIOD, in hundredths of a
// second); closing it only hides it.
#include "platform/ui/Dialog.h"
#include "settings/SettingRanges.h"

#include <string>

class CDlgBlink : public platform::ui::CDialog {
    Q_OBJECT
public:
    static constexpr int IDC_PERIOD = 1004;
    static constexpr int IDC_FASTER = 1039;
    static constexpr int IDC_SLOWER = 1040;
    // Shortest and longest period [s]; the longest is the setting's.
    static constexpr double kShortest = 0.05;
    static constexpr double kLongest = settings::kBlinkFrequencyRange.max / 100.0;

    // view gets the posted periods.
    explicit CDlgBlink(QObject* view, QWidget* parent = nullptr);

    // Sets the step factor and builds (once) and shows the window.
    bool Create();
    // Shows period [hundredths of a second] as "%.2f" seconds.
    void SetPeriod(int period);

    // Edit 1004 changed (also by the program's own texts): its number
    // clamped to 0.05..5 s is posted; the text stays as typed.
    void OnChangePeriod();
    // Buttons 1039, 1040: the period divided or multiplied by the step,
    // truncated to hundredths (a step that moved it less than 0.01 s slower
    // adds 0.01 s), clamped, posted and shown.
    void OnFaster();
    void OnSlower();

    QObject* m_pView = nullptr;
    double m_dStep = 0;        // 2^(1/4), set by Create
    std::string m_strPeriod;   // edit 1004, seconds

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;

private:
    // The edit's text read as seconds (0 for a text that is no number).
    double TypedPeriod();
    // Clamps p, posts it and shows it.
    void PostAndShow(double p);
    void Post(double seconds);
};
