/*
 * Shows a solver's solution block as a clickable table of residuals beside a text summary, and
 * writes the user's choices back into that block. Opening the window prepares the used flags and
 * the row order; the first paint then measures the font, sizes the scroll range and stores the
 * text size. Clicks are located with that stored size, so they do nothing until a paint has run.
 * Row clicks change flags in the block, title clicks only rearrange the row order, and both end in
 * a repaint. The closing buttons post a message to the owner, which is expected to call Destroy.
 */
#include "app/ResidualsDialog.h"

#include "app/OrvelaView.h"
#include "platform/CRuntime.h"
#include "platform/ui/WaitDialog.h"
#include "platform/ui/WindowMessages.h"
#include "reduction/PlateSolver.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

using platform::TruncToInt;
using namespace platform::ui;

namespace {

constexpr int kScrollBarId = 1033;

// Converts the corner and the size separately, so both are given in dialog units and scale with
// them.
QRect DialogRect(int x, int y, int width, int height)
{
    const QSize origin = DialogUnitsToPixels(x, y);
    return QRect(QPoint(origin.width(), origin.height()), DialogUnitsToPixels(width, height));
}

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kTitleBlue(64, 64, 255);

} // namespace

CResidualsDialog::CResidualsDialog(QObject* owner) : CDialog(nullptr), m_pOwner(owner) {}

CResidualsDialog::~CResidualsDialog() = default;

void CResidualsDialog::BuildControls()
{
    resize(DialogUnitsToPixels(485, 270));
    AddButton(IDOK, "OK")->setGeometry(DialogRect(428, 13, 50, 14));
    AddButton(IDCANCEL, "Отмена")->setGeometry(DialogRect(428, 38, 50, 14));
    m_pScrollBar = new QScrollBar(Qt::Vertical, this);
    m_pScrollBar->setGeometry(DialogRect(279, 6, 12, 250));
    // A page moves the table by one row, like a line.
    m_pScrollBar->setSingleStep(1);
    m_pScrollBar->setPageStep(1);
    m_pScrollBar->setRange(0, 0);
    RegisterControl(kScrollBarId, m_pScrollBar);
    connect(m_pScrollBar, &QScrollBar::valueChanged, this, [this] { Repaint(); });
}

// The solver is stored before Create because OnInitDialog and the paint read its block. The dialog
// keeps a plain pointer, so the solver must outlive the window.
void CResidualsDialog::Show(reduction::CPlateSolver* solver)
{
    m_pSolver = solver;
    m_bShown = 1;
    Create(nullptr);
}

bool CResidualsDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_bScrollRangePending = 1;
    m_bPaintAllowed = 1;
    m_pFont = std::make_unique<Font>(16, 8, 400, "MS Sans Serif");
    // The table's columns and the summary beside it are laid out for digits
    // 8 pixels wide; the stand-in face's digits are wider than its average
    // character, so it is narrowed until "0" keeps to that width.
    const int zero = QFontMetrics(m_pFont->QtFont()).horizontalAdvance(QStringLiteral("0"));
    // Scales the requested width by 8 / zero in whole numbers: a measured 10 asks for 64 / 10 = 6.
    // The max keeps the request at 1 or more when zero exceeds 64.
    if (zero > 8)
        m_pFont = std::make_unique<Font>(16, std::max(64 / zero, 1), 400, "MS Sans Serif");
    // This writes to the solver's block as well as giving the order, so the flags are already
    // folded before the first paint shows them.
    m_pRowOrder = residuals::OpenTable(m_pSolver->m_PlateSolution);
    m_sort = {};
    return true;
}

// Without the bar and the font, a late paint or click returns early and ScrollPosition gives 0.
void CResidualsDialog::Destroy()
{
    if (HasWindow())
        DestroyWindow();
    m_pScrollBar = nullptr;
    m_pFont.reset();
    m_pRowOrder.clear();
    m_bShown = 0;
}

void CResidualsDialog::OnOK()
{
    PostMessage(m_pOwner, WM_RESIDUALS_CLOSED);
    CDialog::OnOK();
}

// Row clicks have already written to the solver's block by now; this handler leaves those flags as
// they are and differs from OnOK in the message it posts.
void CResidualsDialog::OnCancel()
{
    PostMessage(m_pOwner, WM_REFRESH_RESIDUALS);
    CDialog::OnCancel();
}

int CResidualsDialog::ScrollPosition() const
{
    // isHidden asks about the bar's own state, whereas isVisible would also be false while the
    // dialog itself is not on screen. A hidden bar means that all rows fit, hence position 0.
    return m_pScrollBar && !m_pScrollBar->isHidden() ? m_pScrollBar->value() : 0;
}

void CResidualsDialog::Repaint()
{
    // update() only schedules a paint and Qt merges pending requests, so calling this twice for
    // one action, as OnVScroll can, costs nothing extra.
    update();
}

void CResidualsDialog::paintEvent(QPaintEvent*)
{
    if (!m_pSolver || !m_pFont || !m_pScrollBar)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    DeviceContext dc(painter);
    // Qt clears the whole window before every paint, so the table is always
    // filled anew.
    PaintSolution(dc, 1);
}

void CResidualsDialog::PaintSolution(DeviceContext& dc, int erase)
{
    if (!m_bPaintAllowed)
        return;
    // Shuts out a nested paint while the bar is moved, ranged or hidden below. The flag is set
    // again on the last line, so a return added in between would stop all later painting.
    m_bPaintAllowed = 0;
    const reduction::PlateSolution& s = m_pSolver->m_PlateSolution;

    dc.SelectFont(m_pFont.get());
    dc.SetTextColor(kBlack);
    dc.SetBkColor(kWhite);
    const QSize zero = dc.GetTextExtent("0");
    const int h = zero.height();
    const int w = zero.width();
    const int p = ScrollPosition();
    const int sw = m_pScrollBar->width();
    const int sh = m_pScrollBar->height();

    const residuals::Geometry g = residuals::TableGeometry(h, sh);
    const int A = g.left, B = g.top, E = g.bottom;
    // The bar's place depends on h, which is known only here. It is moved only when it differs, so
    // that a paint does not keep causing further ones.
    if (m_pScrollBar->pos() != QPoint(A + 420, B))
        m_pScrollBar->move(A + 420, B);
    if (erase)
        dc.FillRect({A, B, A + 420, E}, kWhite);

    const QColor face = palette().window().color();
    dc.SetBkColor(face);
    const auto lines = residuals::SummaryLines(s);
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (!lines[k].empty())
            dc.TextOut(A + 460, TruncToInt(B + 1.3 * h * static_cast<double>(k)), lines[k]);

    dc.SetBkColor(kWhite);
    const int D = A + 420 + sw;
    // White lines below and on the right, black ones above and on the left, give the table and its
    // bar a sunken frame just outside their area.
    dc.SelectPen({kWhite, 1});
    dc.MoveTo(A - 1, E + 1);
    dc.LineTo(D + 1, E + 1);
    dc.LineTo(D + 1, B - 1);
    dc.SelectPen({kBlack, 1});
    dc.MoveTo(D, B - 1);
    dc.LineTo(A - 1, B - 1);
    dc.LineTo(A - 1, E + 1);

    const int rows = s.ResidualRowCount;
    const int drawn = residuals::DrawnRows(h, sh, rows);
    for (int i = 0; i < drawn; ++i) {
        const int r = residuals::RowAt(m_pRowOrder, s, p, i);
        if (r < 0)
            break;
        const int R = residuals::RowTop(h, i);
        // The box is about two thirds of h wide and starts h to the left of the text. With h = 16
        // and R = 22 it spans x 9 to 19 and y 25 to 35.
        const int v = h / 5;
        const int left = 25 - h, top = R + v;
        const int right = TruncToInt(25 + h / 1.5 - h), bottom = TruncToInt(R + h / 1.5 + v);
        dc.FillRect({left, top, right, bottom}, kWhite);
        dc.SelectPen({kBlack, 1});
        dc.MoveTo(left, top);
        dc.LineTo(right - 1, top);
        dc.LineTo(right - 1, bottom - 1);
        dc.LineTo(left, bottom - 1);
        dc.LineTo(left, top);
        if (residuals::RowChecked(s, r)) {
            dc.SelectPen({kRed, 1});
            dc.MoveTo(left + 2, top + 2);
            dc.LineTo((left + right) / 2, bottom - 2);
            dc.LineTo(right - 2, top + 2);
        }
        const auto cells = residuals::RowCells(s, r);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // Numbers are aligned on the right edge by measured width, since blanks in a
            // proportional face may be narrower than digits. With w = 8 the dsx cell runs from 25
            // + 48 = 73 to 121; whatever the text leaves free on the left is filled white.
            const int x0 = 25 + residuals::kCellStarts[c] * w;
            const int x1 = x0 + residuals::kCellChars[c] * w;
            const int textLeft = x1 - dc.GetTextExtent(cells[c]).width();
            dc.FillRect({x0, R, textLeft, R + h}, kWhite);
            dc.TextOut(textLeft, R, cells[c]);
        }
    }

    const int hiddenRows = rows - drawn;
    // The range needs the measured row height, so it waits for the first paint after opening and
    // is then set once. With 30 rows of which 19 fit, positions run from 0 to 11, and 11 brings
    // the last row to the bottom.
    if (m_bScrollRangePending) {
        m_bScrollRangePending = 0;
        if (hiddenRows > 0) {
            // Keeps the range change from emitting valueChanged, which would request another paint
            // from inside this one.
            const QSignalBlocker quiet(m_pScrollBar);
            m_pScrollBar->setRange(0, hiddenRows);
        } else {
            m_pScrollBar->hide();
        }
    }
    if (hiddenRows <= 0)
        dc.FillRect({A + 420, B, A + 420 + sw, E}, kWhite);

    // The titles are underlined; the drawing layer's font has no underline,
    // so the line is drawn under each title.
    dc.SetTextColor(kTitleBlue);
    dc.SetBkColor(face);
    dc.SelectPen({kTitleBlue, 1});
    const QFontMetrics metrics(m_pFont->QtFont());
    const int titleY = TruncToInt(0.15 * h);
    // titleY plus the ascent is the baseline; the line lies at least one pixel below it.
    const int underline = titleY + metrics.ascent() + std::max(metrics.underlinePos(), 1);
    for (const auto& title : residuals::kTitles) {
        const int x = 25 + title.start * w;
        dc.TextOut(x, titleY, title.text);
        dc.MoveTo(x, underline);
        dc.LineTo(x + dc.GetTextExtent(title.text).width(), underline);
    }
    dc.SelectFont(nullptr);

    // Clicks are tested against the size just drawn, so these must change together with the
    // picture.
    m_nH = h;
    m_nW = w;
    m_bPaintAllowed = 1;
}

// Only the thumb codes use pos. Stepping needs no limits here, because QScrollBar clamps setValue
// to its range; other codes return without a repaint.
void CResidualsDialog::OnVScroll(int code, int pos)
{
    if (!m_pScrollBar)
        return;
    switch (code) {
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK: m_pScrollBar->setValue(pos); break;
    case TB_LINEDOWN:
    case TB_PAGEDOWN: m_pScrollBar->setValue(m_pScrollBar->value() + 1); break;
    case TB_LINEUP:
    case TB_PAGEUP: m_pScrollBar->setValue(m_pScrollBar->value() - 1); break;
    default: return;
    }
    Repaint();
}

// A click hits a row or a title, never both: a title needs y below TruncToInt(1.3 * h), and a row
// needs y above that same value.
void CResidualsDialog::OnLButtonDown(int x, int y)
{
    if (!m_pSolver || !m_pScrollBar || m_nH <= 0)
        return;
    reduction::PlateSolution& s = m_pSolver->m_PlateSolution;
    const int sh = m_pScrollBar->height();
    const int place = residuals::HitPlace(m_nH, sh, s.ResidualRowCount, x, y);
    if (place >= 0) {
        // The place on screen is turned into a row with the same scroll position and order as in
        // the paint, so the star switched is the one under the mouse.
        const int r = residuals::RowAt(m_pRowOrder, s, ScrollPosition(), place);
        if (r >= 0) {
            residuals::ToggleRow(s, r);
            Repaint();
        }
    }
    if (const int column = residuals::HitTitle(m_nH, m_nW, x, y)) {
        // Only the order changes; the block's rows and the scroll position stay, so other rows may
        // now appear at the same places.
        m_sort.Click(m_pRowOrder, s, column);
        Repaint();
    }
}

void CResidualsDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(TruncToInt(event->position().x()), TruncToInt(event->position().y()));
    CDialog::mousePressEvent(event);
}
