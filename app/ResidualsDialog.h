#pragma once
// The residuals window of the last plate solution: the plate constants and
// the figures of the fit on the right, on the left a scrollable table of the
// reference stars that the user sorts by a click on a title and switches
// off and on by a click on a row. OK asks the view to recompute the global
// solution with the stars left on (WM_RESIDUALS_CLOSED), Cancel only to
// close the window (WM_REFRESH_RESIDUALS). The window edits the solver's
// block directly and computes nothing itself.
#include "platform/ui/DeviceContext.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Fonts.h"

#include "app/ResidualsTable.h"

#include <memory>
#include <vector>

class QMouseEvent;
class QPaintEvent;
class QScrollBar;

namespace reduction {
class CPlateSolver;
}

class CResidualsDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    // owner (the view) receives the two closing messages.
    explicit CResidualsDialog(QObject* owner);
    ~CResidualsDialog() override;

    // Shows the window modeless over solver's block.
    void Show(reduction::CPlateSolver* solver);
    // Closes the window (the view does it after OK or Cancel, and before a
    // solution replaces the block under it).
    void Destroy();
    bool IsShown() const { return m_bShown != 0; }

    // Draws the window's contents; erase fills the table white first.
    void PaintSolution(platform::ui::DeviceContext& dc, int erase);

    // The vertical scroll bar's codes (SB_LINEUP ...), as the framework gives them.
    void OnVScroll(int code, int pos);
    // A left click at (x, y) in client coordinates.
    void OnLButtonDown(int x, int y);

    const std::vector<int>& RowOrder() const { return m_pRowOrder; }
    const residuals::SortState& Sort() const { return m_sort; }
    int ScrollPosition() const;
    // h and w of the last paint (0 before it).
    int RowHeight() const { return m_nH; }
    int CharWidth() const { return m_nW; }
    QScrollBar* ScrollBar() const { return m_pScrollBar; }

protected:
    void BuildControls() override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Repaint();
    void ClearTable();

    QObject* m_pOwner;
    reduction::CPlateSolver* m_pSolver = nullptr;
    std::uint8_t m_bScrollRangePending = 0;
    std::uint8_t m_bPaintAllowed = 1;
    int m_nH = 0;
    int m_nW = 0;
    std::vector<int> m_pRowOrder;
    std::unique_ptr<platform::ui::Font> m_pFont;
    residuals::SortState m_sort;
    QScrollBar* m_pScrollBar = nullptr;
    int m_bShown = 0;
};
