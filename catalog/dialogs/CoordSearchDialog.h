#pragma once
// The search-by-coordinates dialog "Поиск по координатам": a position typed
// or pasted as one line, and optionally the number of a minor planet or the
// designation of an unnumbered object, for the view's mark-by-coordinates
// command. The last accepted input is kept in `SCoor.prp`
// (catalog/CoordSearch.h).
#include "catalog/CoordSearch.h"
#include "platform/ui/Dialog.h"

#include <string>

namespace catalog {

class CCoordSearchDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    // Control ids.
    static constexpr int kNumber = 1004, kDesignation = 1005, kCentre = 1006, kEcho = 1007, kDecSign = 1015,
                         kUnused1008 = 1008, kUnused1016 = 1016, kUnused1017 = 1017;

    // All texts empty.
    explicit CCoordSearchDialog(QWidget* parent = nullptr);
    ~CCoordSearchDialog() override;

    // Results after OK: the position, RA in hours and Dec in degrees (south
    // negative); the number, exactly 5 characters ("00000" for none); the
    // designation, exactly 7 characters ("0000000" for none).
    double m_dRa = 0;
    double m_dDec = 0;

    // The position as last parsed (Dec values absolute).
    int m_nRaHours = 0;
    int m_nRaMinutes = 0;
    int m_nDecDegrees = 0;
    int m_nDecMinutes = 0;
    double m_dRaSeconds = 0;
    double m_dDecSeconds = 0;

    std::string m_strNumber;       // 1004
    std::string m_strDesignation;  // 1005
    std::string m_strDecSign;      // 1015: "-" when south, else empty
    std::string m_str1016;
    std::string m_str1017;
    std::string m_strCentre;       // 1006
    std::string m_strEcho;         // 1007
    std::string m_str1008;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;

    // The typed line changed: parse it into the position and show the echo.
    void OnCentreChanged();

private:
    void SetPosition(const CentrePosition& p);
};

} // namespace catalog
