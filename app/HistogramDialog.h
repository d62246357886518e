#pragma once
// "Histogram": the current frame's display histogram on logarithmic axes,
// with the display background and the top of the display range marked. A
// click moves the nearer of the two levels; the owner (the display-levels
// dialog) takes the new levels from here. The window reads the histogram
// that the frame computed with its automatic levels and never builds one.
#include "platform/ui/DeviceContext.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WindowMessages.h"

class CImageFrame;
class QMouseEvent;
class QPaintEvent;

// Messages the histogram window posts to its owner (numbers of the owner's
// own table: the view uses +21 for something else).
inline constexpr unsigned WM_HISTOGRAM_LEVELS_CHANGED = platform::ui::kWmUser + 21;
inline constexpr unsigned WM_HISTOGRAM_CLOSED = platform::ui::kWmUser + 30;

class CHistogramDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    // owner receives the two messages above.
    explicit CHistogramDialog(QObject* owner, QWidget* parent = nullptr);

    // Keeps the document's current-frame slot and the levels (stored units)
    // and opens the window.
    bool Create(CImageFrame** currentFrame, double background, double range);
    // The levels the window marks; the owner sets them when its sliders move.
    void SetLevels(double background, double range);
    double GetBackground() const { return m_dBackground; }
    double GetRange() const { return m_dRange; }

    // Draws the histogram into the client rectangle client (left and top 0)
    // and keeps the scale for the next click.
    void OnPaint(platform::ui::DeviceContext& dc, const platform::ui::Rect& client);
    // A click at window x: moves the nearer level (a tie moves the
    // background and keeps the top), redraws and tells the owner. Ignored
    // while the last paint marked no levels.
    void OnLButtonDown(int x);

    // Window x of the two markers as the last paint drew them.
    double BackgroundX() const { return m_dBackgroundX; }
    double TopX() const { return m_dTopX; }
    bool HasScale() const { return m_bScale; }

protected:
    void BuildControls() override;
    void OnCancel() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Stored value at window x by the last paint's scale.
    double ValueAtX(double x) const;
    CImageFrame* Frame() const;

    QObject* m_pOwner;
    CImageFrame** m_ppFrame = nullptr;
    double m_dBackground = 0, m_dRange = 0;
    double m_dTopX = 0, m_dBackgroundX = 0;
    platform::ui::Rect m_rcClient;
    double m_dLowBin = 0, m_dHighBin = 1;
    double m_dFirstOffset = 0, m_dLastOffset = 0;
    double m_dLogLeft = 0, m_dLogRight = 1;
    // The frame's value range and bin scale at the last paint.
    double m_dMinValue = 0, m_dMaxValue = 0, m_dBinScale = 1;
    // The last paint marked the levels (a loaded frame with a value range,
    // counted bins and a client wider than the 20-pixel margins).
    bool m_bScale = false;
};
