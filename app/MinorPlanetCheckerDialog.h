#pragma once
// The minor-planet checker (template 255, "Minor Planet Checker"): the
// limiting magnitude of a local field search in edit 1004, kept in
// "mmagi.bin"; the hidden source buttons 1011 and 1012.
#include "ephem/MinorPlanetChecker.h"
#include "platform/ui/Dialog.h"

class CProperties;

class CMinorPlanetCheckerDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    explicit CMinorPlanetCheckerDialog(QWidget* parent = nullptr);

    double m_dLimitingMagnitude = 0;
    int m_nInternet = 0;
    int m_nHardDisc = 0;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
};

// Registers the face of ephem::MinorPlanetCheckerPrompt.
void RegisterMinorPlanetCheckerDialog();
