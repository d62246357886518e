#pragma once
// "Orvela2": the display background and range of the current frame on two
// logarithmic sliders, with their physical values in two edits, the
// auto-contrast style, the histogram window and the switch that makes frame
// navigation carry the levels to the next image. Every slider move is shown
// in the view at once (posted messages); OK keeps (and refuses a typed
// range wider than WidestRange), Cancel undoes.
#include "platform/ui/Dialog.h"

#include <cstdint>
#include <memory>

class CHistogramDialog;
class CImageFrame;

// The two scales of the sliders (positions 0 to 1000, 0 at the top). The
// value range max - min enters as span; a span that is not above 0 counts as
// 1, so a constant frame still has a scale.
struct DisplayLevelScale {
    double minValue = 0, maxValue = 0;

    double Span() const;
    // The value at the bottom of the background slider, a little below the
    // smallest value.
    double SliderBase() const;
    double BackgroundAt(int pos) const;
    int BackgroundPosition(double background) const;
    double RangeAt(int pos) const;
    int RangePosition(double range) const;
};

// The widest display range (stored units, either sign) of a frame whose
// values span minValue .. maxValue: the int range that lighter and darker
// step in, or the frame's own value range when that is wider.
double WidestRange(double minValue, double maxValue);

class CDisplayLevelsDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    // Control ids.
    static constexpr int IDC_RANGE_SLIDER = 1000;
    static constexpr int IDC_BACKGROUND_SLIDER = 1001;
    static constexpr int IDC_HISTOGRAM = 1003;
    static constexpr int IDC_RANGE = 1004;
    static constexpr int IDC_BACKGROUND = 1005;
    static constexpr int IDC_APPLY_TO_ALL = 1008;
    static constexpr int IDC_STYLE0 = 1011;
    static constexpr int IDC_STYLE1 = 1012;
    static constexpr int IDC_STYLE2 = 1023;

    // notify receives the dialog's four messages (the view).
    explicit CDisplayLevelsDialog(QObject* notify, QWidget* parent = nullptr);
    ~CDisplayLevelsDialog() override;

    // Levels in stored units; physical = bzero + bscale × stored.
    void SetParameters(double minValue, double background, double range, double maxValue, double bzero,
                       double bscale, int style);
    // Keeps the document's current-frame slot and the frame in it, and opens
    // the window.
    bool Create(CImageFrame** currentFrame);
    // Closes the histogram window with this one.
    void DestroyWindow();

    double GetBackground() const { return m_dBackground; }
    double GetRange() const { return m_dRange; }
    int GetStyle() const { return m_nStyle; }
    // The frame whose levels the dialog holds.
    CImageFrame* Frame() const { return m_pFrame; }
    // Check box 1008 "Прим. ко всем изображ.": frame navigation carries the
    // levels to the next image. Kept after the window closes.
    bool ApplyToAll() const { return m_bApplyToAll != 0; }
    // Sets the switch as a tick of the box would (shown on the next opening).
    void SetApplyToAll(bool on) { m_bApplyToAll = on ? 1 : 0; }
    CHistogramDialog& Histogram() { return *m_pHistogram; }

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    // Adopts the levels of a frame that has replaced m_pFrame in the slot and
    // takes the slot frame's value range, BZERO and BSCALE.
    void Refresh();
    void OnSliderMoved(int code);
    void OnStyle();
    void OnHistogramCheck();
    void OnAutoLevels();
    void OnHistogramLevels();
    void OnHistogramClosed();
    // The edits' values, slider positions and slider thumbs from the levels.
    void ShowLevels();
    void ShowEdits();
    int SelectedStyle() const;
    DisplayLevelScale Scale() const { return {m_dMinValue, m_dMaxValue}; }

    QObject* m_pNotifyWnd;
    std::unique_ptr<CHistogramDialog> m_pHistogram;
    CImageFrame** m_ppFrame = nullptr;
    CImageFrame* m_pFrame = nullptr;
    double m_dBackground = 0, m_dRange = 0;
    double m_dSavedBackground = 0, m_dSavedRange = 0;
    double m_dMaxValue = 0, m_dMinValue = 0;
    double m_dBZero = 0, m_dBScale = 1;
    int m_nRangeSliderPos = 0, m_nBackgroundSliderPos = 0;
    std::int16_t m_nStyle = 0;
    double m_dBackgroundText = 0;
    double m_dRangeText = 0;
    int m_bHistogram = 0;
    int m_bStyle0 = 0, m_bStyle1 = 0, m_bStyle2 = 0;
    int m_bApplyToAll = 0;
    platform::ui::CSliderCtrl m_rangeSlider;
    platform::ui::CSliderCtrl m_backgroundSlider;
    platform::ui::CEdit m_rangeEdit;
};
