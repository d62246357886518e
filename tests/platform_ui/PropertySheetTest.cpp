/*
 * Checks how a property sheet moves between its pages and when it takes, applies or discards their
 * fields. A page's window is made when the page is first shown, its fields are validated when it
 * is left or OK is pressed, and a refusal keeps the sheet where it is. Each scenario runs inside a
 * modal run, where the callback types and clicks like a user and has to end the run itself.
 * Counters in the pages record which of the framework's calls reached them.
 */
#include "DialogTestSupport.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/PropertySheet.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace platform::ui;
using dialogtest::Control;

namespace {

// A page with one ranged integer field, counting the framework's calls.
class RangePage : public CPropertyPage {
public:
    RangePage(const std::string& caption, int min, int max) : CPropertyPage(caption), m_min(min), m_max(max) {}
    int m_nValue = 0;
    std::string m_strText;
    int inits = 0, applies = 0, resets = 0;

protected:
    void BuildControls() override
    {
        auto* form = new QFormLayout(this);
        form->addRow(AddLabel("Апертура"), AddEdit(1006));
        form->addRow(AddLabel("Имя"), AddEdit(1015));
        form->addRow(AddButton(1039, "По умолчанию"));
    }
    // The same function fills the controls and reads them back, depending on pDX. The range check
    // comes directly after the exchange of its own field, because a failed check puts the focus
    // back on the control exchanged last.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, 1006, m_nValue);
        DDV_MinMaxInt(pDX, m_nValue, m_min, m_max);
        DDX_Text(pDX, 1015, m_strText);
    }
    // Counts how often the page is set up; the base call has to stay for the page's normal start.
    bool OnInitDialog() override
    {
        ++inits;
        return CPropertyPage::OnInitDialog();
    }
    void OnOK() override { ++applies; }
    void OnCancel() override { ++resets; }

private:
    int m_min, m_max;
};

// The pages are members, so they exist before the constructor body passes their addresses on, and
// they are destroyed before the CPropertySheet part.
class Sheet : public CPropertySheet {
public:
    Sheet() : CPropertySheet("Property Sheet")
    {
        AddPage(&m_page1);
        AddPage(&m_page2);
        AddPage(&m_page3);
    }
    RangePage m_page1{"Измерения", 0, 100};
    RangePage m_page2{"Отождествление", 5, 100};
    RangePage m_page3{"Папки каталогов", 0, 10};
};

class PropertySheetTest : public ::testing::Test {
protected:
    void SetUp() override { dialogtest::App(); }
    // Collects the messages instead of showing boxes, which would stop the test until someone
    // answered.
    dialogtest::RecordingPrompter prompter;
};

TEST_F(PropertySheetTest, RefusesToLeaveAnInvalidPageAndOkAppliesOnlyShownPages)
{
    Sheet sheet;
    sheet.SetTitle("Properties");
    sheet.m_page1.m_nValue = 10;
    sheet.m_page2.m_nValue = 50;
    sheet.m_page3.m_nValue = 99;  // never shown: would be invalid, but is never exchanged
    const int result = dialogtest::RunModal(sheet, [&] {
        EXPECT_EQ(sheet.windowTitle().toStdString(), "Properties");
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(dialogtest::Text(sheet.m_page1, 1006), "10");
        EXPECT_EQ(sheet.m_page2.inits, 0) << "a page's window is made when it is first shown";

        // One above the maximum of 100, so the range check refuses the page while the number
        // itself can be read.
        dialogtest::Type(sheet.m_page1, 1006, "101");
        sheet.TabBar()->setCurrentIndex(1);  // the user clicks the second tab
        EXPECT_EQ(sheet.GetActiveIndex(), 0) << "the invalid page stays";
        EXPECT_EQ(sheet.TabBar()->currentIndex(), 0);
        EXPECT_TRUE(sheet.m_page1.isVisible());
        // The field that failed has the focus, ready to be corrected.
        EXPECT_EQ(sheet.focusWidget(), Control<QWidget>(sheet.m_page1, 1006));
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].text, "Please enter an integer between 0 and 100.");

        dialogtest::Type(sheet.m_page1, 1006, "42");
        sheet.TabBar()->setCurrentIndex(1);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(sheet.m_page1.m_nValue, 42) << "leaving a page takes its fields";
        EXPECT_EQ(sheet.m_page2.inits, 1);
        EXPECT_EQ(dialogtest::Text(sheet.m_page2, 1006), "50");

        // OK with an invalid current page: message, the sheet stays.
        dialogtest::Type(sheet.m_page2, 1006, "4");
        // The second page starts at 5, so 4 is refused and the modal run goes on.
        dialogtest::Click(sheet, IDOK);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(prompter.messages.size(), 2u);
        EXPECT_EQ(prompter.messages.back().text, "Please enter an integer between 5 and 100.");

        // Back to the first page: its fields are shown again.
        dialogtest::Type(sheet.m_page2, 1006, "6");
        // Changed while the page is hidden: the new value can appear in the edit only if showing
        // the page fills it again.
        sheet.m_page1.m_nValue = 43;
        ASSERT_TRUE(sheet.SetActivePage(0));
        EXPECT_EQ(dialogtest::Text(sheet.m_page1, 1006), "43");
        // Coming back uses the window already made, so the page is not set up a second time.
        EXPECT_EQ(sheet.m_page1.inits, 1);

        // Enter in a page's edit is the sheet's OK.
        QTest::keyClick(Control<QWidget>(sheet.m_page1, 1006), Qt::Key_Return);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(sheet.m_page1.m_nValue, 43);
    // The 6 was taken on leaving the second page for the first; OK then applied both pages, though
    // just one was showing.
    EXPECT_EQ(sheet.m_page2.m_nValue, 6);
    EXPECT_EQ(sheet.m_page3.m_nValue, 99);
    EXPECT_EQ(sheet.m_page1.applies, 1);
    EXPECT_EQ(sheet.m_page2.applies, 1);
    EXPECT_EQ(sheet.m_page3.applies, 0) << "a page never shown is not applied";
    EXPECT_EQ(sheet.m_page3.inits, 0);
}

TEST_F(PropertySheetTest, CancelAndEscapeEndWithCancelAndANewRunStartsAfresh)
{
    Sheet sheet;
    sheet.m_page1.m_nValue = 10;
    sheet.m_page2.m_nValue = 50;
    int result = dialogtest::RunModal(sheet, [&] {
        ASSERT_TRUE(sheet.SetActivePage(1));
        dialogtest::Type(sheet.m_page2, 1006, "60");
        // Escape in a page's edit is the sheet's Cancel.
        QTest::keyClick(Control<QWidget>(sheet.m_page2, 1006), Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sheet.m_page2.m_nValue, 50) << "Cancel takes nothing of the current page";
    // Both pages that were shown are told of the cancel, the first one too, although it had
    // already been left.
    EXPECT_EQ(sheet.m_page1.resets, 1);
    EXPECT_EQ(sheet.m_page2.resets, 1);
    EXPECT_EQ(sheet.m_page3.resets, 0);

    // A second run: the first page is made afresh and shows the fields as they are now.
    sheet.m_page1.m_nValue = 11;
    result = dialogtest::RunModal(sheet, [&] {
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(dialogtest::Text(sheet.m_page1, 1006), "11");
        // Having been shown in the last run does not count in this one.
        EXPECT_FALSE(sheet.m_page2.WasActivated());
        // Closing the window ends the run like Cancel, as the result below shows.
        sheet.close();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sheet.m_page1.inits, 2);

    // Rendered with its tabs.
    sheet.Create();
    ASSERT_TRUE(sheet.SetActivePage(1));
    dialogtest::SavePng(sheet, "kit-property-sheet");
    // Create opened the sheet without a modal run, so it has to be ended by hand.
    sheet.EndDialog(IDCANCEL);
}

TEST_F(PropertySheetTest, PagesOutliveTheirSheet)
{
    // Declared outside the block, so the page is still there when the sheet is destroyed.
    RangePage page("Отдельная", 0, 10);
    page.m_nValue = 3;
    {
        CPropertySheet sheet("Sheet");
        sheet.AddPage(&page);
        EXPECT_EQ(dialogtest::RunModal(sheet, [&] { dialogtest::Click(sheet, IDOK); }), IDOK);
    }
    // The sheet has let go of the page. Had it stayed the parent, Qt would have deleted an object
    // that lives on the stack.
    EXPECT_EQ(page.parent(), nullptr);
    EXPECT_EQ(page.m_nValue, 3);
}

} // namespace
