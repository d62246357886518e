#pragma once
// Property sheets with pages, with the framework's rules: a page's window
// is built on its first activation (OnInitDialog shows its fields); leaving
// a page (another tab, OK) takes and validates its fields, and an invalid
// field keeps the page open with that field selected; a page shown again
// shows its fields afresh; OK applies every page that was shown during the
// run, pages never shown keep the values the caller put in; Cancel, Escape
// and the close box end the sheet with IDCANCEL, and the caller keeps its
// own values.
#include "platform/ui/Dialog.h"

#include <QPointer>

#include <string>
#include <vector>

class QStackedWidget;
class QTabBar;

namespace platform::ui {

class CPropertySheet;

class CPropertyPage : public CDialog {
    Q_OBJECT
public:
    // caption: the page's tab text.
    explicit CPropertyPage(const std::string& caption = {});

    std::string GetCaption() const { return m_caption; }
    // True once the page was shown during the current run of its sheet.
    bool WasActivated() const { return m_activated; }

    // The page becomes the current one: shows its fields, except at its first
    // activation, when OnInitDialog has just shown them. False refuses.
    virtual bool OnSetActive();
    // The page is being left: takes and validates the fields. False keeps
    // the page open.
    virtual bool OnKillActive();
    // OK of the sheet, for every page shown: runs OnOK.
    virtual bool OnApply();
    // Cancel of the sheet, for every page shown: runs OnCancel.
    virtual void OnReset();

protected:
    // A page's OK and Cancel end nothing; the sheet ends the run.
    void OnOK() override {}
    void OnCancel() override {}
    // Enter and Escape belong to the sheet.
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class CPropertySheet;
    bool Activate();
    void StartRun();

    std::string m_caption;
    bool m_bFirstSetActive = true;
    bool m_activated = false;
};

class CPropertySheet : public CDialog {
    Q_OBJECT
public:
    // caption: the sheet's title; selectPage: the page shown first.
    explicit CPropertySheet(const std::string& caption = {}, QWidget* parent = nullptr, int selectPage = 0);
    ~CPropertySheet() override;

    // Adds page as the next tab; the page is not owned and must outlive the
    // sheet's runs.
    void AddPage(CPropertyPage* page);
    void SetTitle(const std::string& title) { SetWindowText(title); }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return m_active; }
    CPropertyPage* GetActivePage() const { return GetPage(m_active); }
    // Shows page index after the current page has been left; false when the
    // current page refuses (invalid field) or index is not a page.
    bool SetActivePage(int index);
    QTabBar* TabBar() const { return m_tabs; }

protected:
    void BuildControls() override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void TabChanged(int index);

    std::vector<QPointer<CPropertyPage>> m_pages;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    int m_startPage = 0;
    int m_active = -1;
    bool m_switching = false;
};

} // namespace platform::ui
