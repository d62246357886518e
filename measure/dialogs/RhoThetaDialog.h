#pragma once
// The double-star parameters dialog "Rho Theta": the number of components
// of a double or multiple star and the separations and position angles of
// its companions B, C and D from the primary A, kept in `dlgrhoth.bin`
// (measure/DoubleStarSettings.h).
#include "platform/ui/Dialog.h"

namespace measure {

class CVvodRhoTheta : public platform::ui::CDialog {
    Q_OBJECT
public:
    // Control ids.
    static constexpr int kComponents = 1004, kRhoAB = 1005, kRhoAC = 1006, kRhoAD = 1007, kThetaAB = 1011,
                         kThetaAC = 1012, kThetaAD = 1013;

    // Every value 0.
    explicit CVvodRhoTheta(QWidget* parent = nullptr);
    ~CVvodRhoTheta() override;

    // Reads `dlgrhoth.bin` into the members (components limited to 1 to 4);
    // without the file (or with a short one) the defaults 1, 10, 10, 10,
    // 180, 180, 180, written at once.
    void LoadSettings();
    // Limits the components to 1 to 4 and writes the members to
    // `dlgrhoth.bin`; false, the file left as it was and nothing shown, when
    // it cannot be written.
    bool SaveSettings();

    int m_nComponents = 0;            // 1004: components including A
    double m_dRho[3] = {0, 0, 0};     // 1005-1007: rho AB, AC, AD [arcsec]
    double m_dTheta[3] = {0, 0, 0};   // 1011-1013: theta AB, AC, AD [deg]

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    // Saves the values taken, also those before an edit that holds no
    // number; such an edit keeps the dialog open, and so does a file that
    // cannot be written, which is told.
    void OnOK() override;
};

} // namespace measure
