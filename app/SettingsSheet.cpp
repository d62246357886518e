/*
 * Carries a block of properties through the settings dialog and back. RunSettingsSheet builds a
 * sheet, CopyFrom fills its pages, DoModal lets the user edit them, and CopyTo writes them out
 * after OK. The callback registered at start-up leads the prompter to the same run.
 */
#include "app/SettingsSheet.h"

#include "settings/Properties.h"
#include "platform/ui/MessageBoxFace.h"

#include <array>
#include <type_traits>

namespace {

// Pages 1 to 7, in the order they are copied.
template <class Sheet>
auto Pages(Sheet& sheet)
{
    using Page = std::conditional_t<std::is_const_v<Sheet>, const CSettingsPage, CSettingsPage>;
    // The array also holds m_page5, which has no tab, so its fields make the same round trip as
    // those of the visible pages.
    return std::array<Page*, 7>{&sheet.m_page1, &sheet.m_page2, &sheet.m_page3, &sheet.m_page4,
                                &sheet.m_page5, &sheet.m_page6, &sheet.m_page7};
}

} // namespace

CIPropertySheet::CIPropertySheet(QWidget* parent) : CPropertySheet("Property Sheet", parent, 0)
{
    AddPage(&m_page1);
    AddPage(&m_page2);
    AddPage(&m_page3);
    AddPage(&m_page4);
    AddPage(&m_page6);
    AddPage(&m_page7);
}

void CIPropertySheet::CopyFrom(const CProperties& properties)
{
    for (CSettingsPage* page : Pages(*this)) {
        // The page keeps the address and not a copy, so the block must stay alive as long as the
        // sheet can use it.
        page->m_pSettings = &properties;
        page->CopyFrom(properties);
    }
}

void CIPropertySheet::CopyTo(CProperties& properties) const
{
    for (const CSettingsPage* page : Pages(*this))
        page->CopyTo(properties);
}

int RunSettingsSheet(CProperties& properties)
{
    CIPropertySheet sheet(nullptr);
    sheet.SetTitle("Properties");
    sheet.CopyFrom(properties);
    const int result = sheet.DoModal();
    // Every result but IDOK leaves here, before CopyTo can touch the block.
    if (result != platform::ui::IDOK)
        return CProperties::IDCANCEL;
    sheet.CopyTo(properties);
    return CProperties::IDOK;
}

void RegisterSettingsSheetFace()
{
    platform::ui::RegisterDialog("CIPropertySheet", [](QWidget*, platform::PromptData& data) {
        auto* prompt = dynamic_cast<PropertySheetPrompt*>(&data);
        // A prompt of another type, or one without a block, is answered like Cancel and no sheet
        // opens.
        if (!prompt || !prompt->properties)
            return false;
        return RunSettingsSheet(*prompt->properties) == CProperties::IDOK;
    });
}
