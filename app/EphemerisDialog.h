#pragma once
// The ephemeris dialog (template 257): object, start, end and step in edits
// 1004 to 1007; OK checks the span and closes only when it may be computed.
#include "ephem/EphemerisTable.h"
#include "platform/ui/Dialog.h"

#include <string>

// Beside the object field: the planet numbers it takes (the body is the
// number's magnitude less one; -3, the Earth-Moon barycentre, is refused).
inline constexpr const char* kPlanetNumbersNote =
    "-1 Меркурий, -2 Венера, -4 Марс, -5 Юпитер, -6 Сатурн,\n"
    "-7 Уран, -8 Нептун, -9 Плутон, -10 Луна, -11 Солнце;\n"
    "номер или обозначение малой планеты, обозначение кометы";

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
