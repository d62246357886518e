/*
 * Runs a tabbed dialog whose pages are built when first shown and validated when left.
 * OnInitDialog resets the pages and activates the starting one; after that a tab click goes
 * through TabChanged to SetActivePage, which asks the current page's OnKillActive before it moves
 * on. m_active holds the current page's index, and m_switching marks tab changes made by the sheet
 * itself so that TabChanged ignores them. OK and Cancel reach only the pages activated in this
 * run.
 */
#include "platform/ui/PropertySheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace platform::ui {

// CPropertyPage

CPropertyPage::CPropertyPage(const std::string& caption) : m_caption(caption) {}

bool CPropertyPage::OnSetActive()
{
    if (m_bFirstSetActive)
        m_bFirstSetActive = false;
    else
        UpdateData(false);
    return true;
}

bool CPropertyPage::OnKillActive() { return UpdateData(true); }

bool CPropertyPage::OnApply()
{
    OnOK();
    return true;
}

void CPropertyPage::OnReset() { OnCancel(); }

void CPropertyPage::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
    // An ignored key event goes on to the parent widget and so can reach the sheet. Handled by
    // CDialog here, it would act on the page alone.
    case Qt::Key_Escape: event->ignore(); return;
    default: CDialog::keyPressEvent(event);
    }
}

void CPropertyPage::StartRun()
{
    // Both flags start afresh with each run, so a page shown in an earlier run but not in this one
    // is left out of OK and Cancel.
    m_bFirstSetActive = true;
    m_activated = false;
}

bool CPropertyPage::Activate()
{
    if (!m_activated) {
        // The page's window is made at its first activation in a run.
        EnsureBuilt();
        m_activated = true;
        OnInitDialog();
    }
    return OnSetActive();
}

// CPropertySheet

CPropertySheet::CPropertySheet(const std::string& caption, QWidget* parent, int selectPage)
    : CDialog(parent), m_startPage(selectPage)
{
    SetWindowText(caption);
}

CPropertySheet::~CPropertySheet()
{
    // Pages belong to the caller; take them out before the sheet's widgets go.
    for (auto& page : m_pages) {
        // Adding a page to the stack made it a child widget, which Qt would delete along with the
        // sheet. A page the caller has already destroyed reads as null here.
        if (page)
            page->setParent(nullptr);
    }
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    // A page has the same index in m_pages, the tab bar and the stack, so it must be appended to
    // all three in the same order. Before BuildControls has run, only the list is filled, and
    // BuildControls adds the rest.
    m_pages.emplace_back(page);
    if (m_tabs) {
        m_tabs->addTab(QString::fromStdString(page->GetCaption()));
        m_stack->addWidget(page);
    }
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    if (index < 0 || index >= GetPageCount())
        return nullptr;
    return m_pages[static_cast<std::size_t>(index)].data();
}

void CPropertySheet::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabBar(this);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(true);
    m_stack = new QStackedWidget(this);
    m_stack->setFrameShape(QFrame::StyledPanel);
    for (auto& page : m_pages) {
        m_tabs->addTab(QString::fromStdString(page->GetCaption()));
        m_stack->addWidget(page);
    }
    layout->addWidget(m_tabs);
    layout->addWidget(m_stack, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    layout->addLayout(buttons);
    // Connected last, because QTabBar selects the first tab added to it and emits currentChanged,
    // which would activate a page while the sheet is still being built.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { TabChanged(index); });
}

bool CPropertySheet::OnInitDialog()
{
    for (auto& page : m_pages)
        page->StartRun();
    m_active = -1;
    // An index outside the pages falls back to the first: with three pages, a selectPage of 5
    // starts at 0.
    const int start = m_startPage >= 0 && m_startPage < GetPageCount() ? m_startPage : 0;
    if (GetPageCount() > 0) {
        // Without the flag, selecting tab 2 would enter TabChanged while m_active is -1 and
        // activate the page there, and the call below would then activate it a second time.
        m_switching = true;
        m_tabs->setCurrentIndex(start);
        m_switching = false;
        m_stack->setCurrentIndex(start);
        m_active = start;
        GetPage(start)->Activate();
    }
    return true;
}

void CPropertySheet::TabChanged(int index)
{
    if (m_switching || index == m_active)
        return;
    if (!SetActivePage(index)) {
        // The page refused to be left: the tab goes back, the page stays.
        m_switching = true;
        m_tabs->setCurrentIndex(m_active);
        m_switching = false;
    }
}

// The current page is asked before anything changes, so after a refusal m_active and the stack
// still point to it and TabChanged has only the tab to put back.
bool CPropertySheet::SetActivePage(int index)
{
    CPropertyPage* next = GetPage(index);
    if (!next)
        return false;
    if (index == m_active)
        return true;
    if (CPropertyPage* current = GetActivePage()) {
        if (!current->OnKillActive())
            return false;
    }
    m_active = index;
    m_switching = true;
    m_tabs->setCurrentIndex(index);
    m_switching = false;
    m_stack->setCurrentIndex(index);
    next->Activate();
    return true;
}

void CPropertySheet::OnOK()
{
    // Only the current page can still hold input that was not taken; the others went through
    // OnKillActive when SetActivePage left them.
    if (CPropertyPage* current = GetActivePage()) {
        if (!current->OnKillActive())
            return;
    }
    for (auto& page : m_pages) {
        if (page && page->WasActivated())
            page->OnApply();
    }
    EndDialog(IDOK);
}

void CPropertySheet::OnCancel()
{
    for (auto& page : m_pages) {
        if (page && page->WasActivated())
            page->OnReset();
    }
    EndDialog(IDCANCEL);
}

} // namespace platform::ui
