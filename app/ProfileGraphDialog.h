#pragma once
// "График": the measured points and the model curve of the last star-profile
// fit. The profile fitter hands them over through ProfileGraphTarget while
// the window is open; closing the window tells the view (posted).
#include "measure/ProfileGraphTarget.h"
#include "platform/ui/DeviceContext.h"
#include "platform/ui/Dialog.h"

#include <vector>

class QPaintEvent;

class CProfileGraphDialog : public platform::ui::CDialog, public ProfileGraphTarget {
    Q_OBJECT
public:
    // owner (the view) receives WM_PROFILE_GRAPH_CLOSED.
    explicit CProfileGraphDialog(QObject* owner, QWidget* parent = nullptr);

    // Opens the window without data.
    bool Create();
    // Drops the data with the window.
    void DestroyWindow();

    void SetData(const double* x, const double* y, int n, const double* modelX, const double* modelY,
                 int m) override;

    // Draws into a client area of width R and height B: a frame 5 pixels in
    // from the sides and bottom, the model curve and the measured points on
    // an abscissa symmetric about 0. Points that span no width or no height
    // leave the frame alone.
    void OnPaint(platform::ui::DeviceContext& dc, int R, int B);

    int PointCount() const { return static_cast<int>(m_pX.size()); }
    int ModelPointCount() const { return static_cast<int>(m_pModelX.size()); }

protected:
    void BuildControls() override;
    // The close box (and Escape) closes the graph for good.
    void OnCancel() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QObject* m_pOwner;
    std::vector<double> m_pX, m_pY;
    std::vector<double> m_pModelX, m_pModelY;
};
