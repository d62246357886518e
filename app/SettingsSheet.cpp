#include "app/SettingsSheet.h"

#include "app/settings/Properties.h"
#include "platform/ui/MessageBoxFace.h"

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
    for (CSettingsPage* page : std::initializer_list<CSettingsPage*>{&m_page1, &m_page2, &m_page3, &m_page4,
                                                                     &m_page5, &m_page6, &m_page7})
        page->m_pSettings = &properties;
    m_page1.CopyFrom(properties);
    m_page2.CopyFrom(properties);
    m_page3.CopyFrom(properties);
    m_page4.CopyFrom(properties);
    m_page5.CopyFrom(properties);
    m_page6.CopyFrom(properties);
    m_page7.CopyFrom(properties);
}

void CIPropertySheet::CopyTo(CProperties& properties) const
{
    m_page1.CopyTo(properties);
    m_page2.CopyTo(properties);
    m_page3.CopyTo(properties);
    m_page4.CopyTo(properties);
    m_page5.CopyTo(properties);
    m_page6.CopyTo(properties);
    m_page7.CopyTo(properties);
}

int RunSettingsSheet(CProperties& properties)
{
    CIPropertySheet sheet(nullptr);
    sheet.SetTitle("Properties");
    sheet.CopyFrom(properties);
    const int result = sheet.DoModal();
    if (result != platform::ui::IDOK)
        return CProperties::IDCANCEL;
    sheet.CopyTo(properties);
    return CProperties::IDOK;
}

void RegisterSettingsSheetFace()
{
    platform::ui::RegisterDialog("CIPropertySheet", [](QWidget*, platform::PromptData& data) {
        auto* prompt = dynamic_cast<PropertySheetPrompt*>(&data);
        if (!prompt || !prompt->properties)
            return false;
        return RunSettingsSheet(*prompt->properties) == CProperties::IDOK;
    });
}
