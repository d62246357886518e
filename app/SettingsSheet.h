#pragma once
// The settings sheet: a modal property sheet titled "Properties" whose
// pages edit copies of the settings block. The block takes the page values
// back only when the sheet ends with OK; the view then saves them.
#include "app/SettingsPages.h"

class CProperties;
class QWidget;

class CIPropertySheet : public platform::ui::CPropertySheet {
public:
    // Builds the sheet with the caption "Property Sheet" and first page 0,
    // and adds pages 1, 2, 3, 4, 6 and 7 in this order; page 5 is built and
    // copied in and out but never shown.
    explicit CIPropertySheet(QWidget* parent = nullptr);

    CMyPropertyPage1 m_page1;
    CMyPropertyPage2 m_page2;
    CMyPropertyPage3 m_page3;
    CMyPropertyPage4 m_page4;
    CMyPropertyPage5 m_page5;
    CMyPropertyPage6 m_page6;
    CMyPropertyPage7 m_page7;

    // Copies every setting into the page field that mirrors it (degree
    // texts, order radios), pages 1 to 7; the pages' default buttons start
    // from properties, which must outlive the run.
    void CopyFrom(const CProperties& properties);
    // Copies every page field back into its setting, pages 1 to 7.
    void CopyTo(CProperties& properties) const;
};

// Runs the settings sheet on properties: copies in, runs it modally with the
// title "Properties" and, on OK, copies back. Returns CProperties::IDOK or
// CProperties::IDCANCEL; on Cancel nothing of properties changes.
int RunSettingsSheet(CProperties& properties);

// Registers the sheet under the prompter's dialog name "CIPropertySheet"
// (data: PropertySheetPrompt), through which CProperties::RunPropertySheet
// runs it. Called once at start-up.
void RegisterSettingsSheetFace();
