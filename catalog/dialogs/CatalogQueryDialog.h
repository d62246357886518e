#pragma once
// The catalogue query dialog "Выборка из каталога": the catalogue, its source
// (CD, hard disc, internet), the field centre (typed, or the place of a body
// or minor planet at the image time), the field extents, the magnitude range
// and the CD drive of an identification. The last accepted query is kept in
// `dlg1.prp` (catalog/CatalogQuery.h).
//
// Openers make it on their stack and call Prepare, DoModalWithRequest and,
// after OK, GetRequest. Callers that identify without a user call
// LoadSettings and read the remembered members directly.
#include "catalog/CatalogQuery.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <cstdint>
#include <string>

class CProperties;

namespace catalog {

class EphemerisService;

class CCatalogQueryDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    // Control ids.
    static constexpr int kHipparcos = 1011, kTycho2 = 1012, kUsno = 1023, kUcac2 = 1025, kUcac3 = 1047,
                         kUcac4 = 1048, kUcac5 = 1049, kGaiaDr1 = 1050, kGaiaDr2 = 1051;
    static constexpr int kCentre = 1004, kEcho = 1005, kObject = 1016, kPlanetButton = 1039;
    static constexpr int kSizeRa = 1007, kSizeDec = 1018, kMagMin = 1021, kMagMax = 1022;
    static constexpr int kDrive = 1024, kSourceCd = 1037, kSourceHardDisc = 1038, kSourceInternet = 1040;

    // All texts empty, selected catalogue 0, no image centre, north.
    explicit CCatalogQueryDialog(QWidget* parent = nullptr);
    ~CCatalogQueryDialog() override;

    // Does nothing; openers call it right after construction.
    void Prepare() {}

    // Stores the request and runs the dialog modally; returns IDOK or
    // IDCANCEL. fieldWidth, fieldHeight: the field in arc seconds (not a
    // number: it could not be sized, and the sizes stay empty); with
    // hasImageCentre set the centre given replaces the remembered one (Dec
    // values absolute, decSeconds whole, decNegative the south flag);
    // imagePath (may be empty) gives the object of the planet button; the
    // date and hours UT are the image's; ephemeris may be null.
    virtual int DoModalWithRequest(double fieldWidth, double fieldHeight, std::uint8_t hasImageCentre,
                                   int raHours, int raMinutes, double raSeconds, int decDegrees, int decMinutes,
                                   int decSeconds, std::uint8_t decNegative, const std::string& imagePath, int year,
                                   int month, int day, double hours, EphemerisService* ephemeris,
                                   CProperties* settings);

    // Reads `dlg1.prp` into the remembered members (centre, catalogue,
    // extents, magnitudes, m_nSource, m_bDecNegative); with an image centre
    // the centre members and the south flag keep their values. A missing or
    // short file gives the defaults (Tycho-2, hard disc, centre 0, no
    // magnitude limit).
    void LoadSettings();
    // Writes `dlg1.prp` from the members: source 3 when "Internet" is
    // selected, else 2 for "Hard disc", else 1; the south byte from the
    // accepted Dec centre. Throws platform::FileError when it cannot write.
    void SaveSettings();
    // Calls LoadSettings, then gives the query accepted by the last OK:
    // CatalogCode, centre RA (minutes of time) and Dec (arcminutes, signed),
    // extents (minutes of time, arcminutes), magnitude limits, the CD drive
    // (a mount point, or empty) and the source (3 internet, 2 hard disc, else
    // 1). Meaningful only after the dialog ended with OK.
    void GetRequest(int& catalogCode, double& raCentre, double& decCentre, double& sizeRa, double& sizeDec,
                    double& magMin, double& magMax, std::string& cdDrive, int& source);

    // The remembered query, in the order of `dlg1.prp`.
    std::int32_t m_nRaHours = 0;
    std::int32_t m_nRaMinutes = 0;
    std::int32_t m_nDecDegrees = 0;  // absolute
    std::int32_t m_nDecMinutes = 0;  // absolute
    std::int32_t m_nCatalog = 0;
    double m_dSizeRa = 0;            // minutes of time
    double m_dSizeDec = 0;           // arcminutes
    double m_dRaSeconds = 0;
    double m_dDecSeconds = 0;        // absolute
    double m_dMagMin = 0;
    double m_dMagMax = 0;
    // The request.
    double m_dFieldWidth = 0;        // arc seconds
    double m_dFieldHeight = 0;       // arc seconds
    int m_bHasImageCentre = 0;
    std::uint8_t m_bDecNegative = 0;
    int m_nYear = 0, m_nMonth = 0, m_nDay = 0;
    double m_dHours = 0;             // UT
    EphemerisService* m_pEphemeris = nullptr;
    CProperties* m_pSettings = nullptr;
    int m_nCdDrives = 0;

    // Controls.
    platform::ui::CButton m_buttonPlanet;
    platform::ui::CEdit m_editMagMax, m_editMagMin, m_editSizeDec, m_editSizeRa, m_editObject, m_editEcho,
        m_editCentre;
    platform::ui::CComboBox m_comboDrive;
    std::string m_strCentre;
    platform::ui::CButton m_radioHipparcos, m_radioTycho2, m_radioUsno, m_radioUcac2, m_radioUcac3, m_radioUcac4,
        m_radioUcac5, m_radioGaiaDr1, m_radioGaiaDr2;
    std::string m_strEcho, m_strObject, m_strSizeRa, m_strSizeDec, m_strMagMin, m_strMagMax;
    // Selection states of "Hard disc" and "Internet"; m_nSource is the state
    // of "CD" and carries the remembered source while the file is read.
    int m_nHardDisc = 0;
    int m_nInternet = 0;
    std::int32_t m_nSource = 0;
    platform::ui::CButton m_radioCd, m_radioHardDisc, m_radioInternet;
    int m_nSelectedCatalog = 0;
    std::string m_strCdDrive;
    std::string m_strImagePath;
    // The accepted query.
    double m_dAcceptedRa = 0;        // minutes of time
    double m_dAcceptedDec = 0;       // arcminutes, south negative
    double m_dAcceptedMagMin = 0;
    double m_dAcceptedMagMax = 0;
    double m_dAcceptedSizeRa = 0;
    double m_dAcceptedSizeDec = 0;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;

    // The typed centre line changed: parse it into the centre members and
    // show the echo.
    void OnCentreChanged();
    // The object button: the centre from the place of the object at the
    // image time.
    void OnPlanetPosition();
    // A catalogue radio: selects code and the sources it can come from.
    void OnCatalog(int code);

private:
    void SelectSources(int code);
    // The CD drive text at OK: a drive of the list, or empty.
    std::string ChosenDrive() const;
};

} // namespace catalog
