#pragma once
// "Поиск объектов": the modeless settings of the moving-object search on two
// images. Per image the minimal signal and pixel number of an object image
// (set while watching the detected peaks through the signal-level dialog),
// the two shift limits and the wanted number of candidates. OK keeps the
// values in `dlgss.prp` and sends the view code 6 of WM_MOVING_OBJECTS_CMD,
// which runs the search with the values the dialog still holds (OK and
// Cancel only hide it).
#include "app/SignalLevelDialog.h"
#include "ephem/MovingObjectSearchSettings.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WindowMessages.h"

#include <memory>

class CDlgSignalShum : public platform::ui::CDialog {
    Q_OBJECT
public:
    static constexpr int IDC_FIXED_COUNT = 1003;
    static constexpr int IDC_NOISE1 = 1004; // hidden
    static constexpr int IDC_SIGNAL1 = 1005;
    static constexpr int IDC_PIXELS1 = 1006;
    static constexpr int IDC_NOISE2 = 1007; // hidden
    static constexpr int IDC_SIGNAL2 = 1008;
    static constexpr int IDC_PIXELS2 = 1009;
    static constexpr int IDC_MIN_SHIFT = 1015;
    static constexpr int IDC_MAX_SHIFT = 1016;
    static constexpr int IDC_OBJECT_COUNT = 1017;
    static constexpr int IDC_LEVEL1 = 1039;
    static constexpr int IDC_LEVEL2 = 1040;
    static constexpr int IDC_DEFAULTS = 1041;

    // Codes of WM_MOVING_OBJECTS_CMD (wParam) that reach the view besides
    // those of the signal-level dialog.
    static constexpr int kCodeSearch = 6;

    // view receives the dialog's codes (the view itself, or a recorder in
    // tests); the values are zero until SetParameters opens the dialog.
    explicit CDlgSignalShum(QObject* view, QWidget* parent = nullptr);
    ~CDlgSignalShum() override;

    // Keeps the eight defaults (noise, signal and pixels per image, the
    // shift limits in pixels and arc seconds), forgets the image of the last
    // slider and opens the dialog modeless, without a parent.
    void SetParameters(int noise1, int signal1, int pixels1, int noise2, int signal2, int pixels2, double minShift,
                       double maxShift);
    // Deletes an open slider dialog, then the window.
    void DestroyWindow();

    // The open slider dialog; null when none.
    CSignalLevelDialog* LevelDialog() const { return m_pLevelDialog.get(); }

    // Handlers of the buttons and the check box, by their message map.
    void OnLevel1();
    void OnLevel2();
    void OnDefaults();
    void OnFixedCount();
    // Code 3 from the slider dialog: its level, cut to two decimals, becomes
    // the minimal signal of the slider's image. Other codes are ignored.
    platform::ui::LResult OnLevelMessage(platform::ui::WParam code, platform::ui::LParam level);

    QObject* m_pView;
    int m_nDefaultNoise1 = 0, m_nDefaultSignal1 = 0, m_nDefaultPixels1 = 0;
    int m_nDefaultNoise2 = 0, m_nDefaultSignal2 = 0, m_nDefaultPixels2 = 0;
    double m_dDefaultMinShift = 0, m_dDefaultMaxShift = 0;
    // Image (1 or 2) whose level the slider sets; -1 until a slider opened.
    int m_nLevelImage = -1;

    int m_nNoise1 = 0;      // twice the noise of image 1; only kept in dlgss.prp
    double m_dSignal1 = 0;  // minimal signal of an object image in image 1
    int m_nPixels1 = 0;     // minimal pixels of an object image in image 1 (1 to 1000)
    int m_nNoise2 = 0;
    double m_dSignal2 = 0;
    int m_nPixels2 = 0;     // no range
    double m_dMinShift = 0; // pixels
    double m_dMaxShift = 0; // arc seconds
    int m_bFixedCount = 0;
    int m_nObjectCount = 0; // 1 to 300

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    // Opens the slider dialog for image (1 or 2) after the view made it
    // current with code.
    void OpenLevelDialog(int image, int code);
    // The eight value members (not the count) from v.
    void TakeValues(const ephem::ObjectSearchValues& v);
    // Enables and unlocks the controls of the free or the fixed-count mode.
    void ShowFixedCount(bool fixed);

    std::unique_ptr<CSignalLevelDialog> m_pLevelDialog;
    platform::ui::CEdit m_editCount, m_editSignal2, m_editSignal1;
    platform::ui::CButton m_buttonDefaults, m_buttonLevel2, m_buttonLevel1;
};
