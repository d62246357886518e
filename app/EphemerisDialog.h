#pragma once
// The ephemeris dialog (template 257): object, start, end and step in edits
// 1004 to 1007; OK checks the span and closes only when it may be computed.
#include "ephem/EphemerisTable.h"
#include "platform/ui/Dialog.h"

#include <string>

class CDlgEph : public platform::ui::CDialog {
    Q_OBJECT
public:
    explicit CDlgEph(QWidget* parent = nullptr);

    // The proposals shown, the texts and the checked span on OK.
    ephem::EphemerisPrompt m_values;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    void OnOK() override;
};

// Registers the face of ephem::EphemerisPrompt; called once at start-up.
void RegisterEphemerisDialogs();
