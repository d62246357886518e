#pragma once
// "Сложение со сдвигом": the motion of the object to stack along, as rate
// and position angle or as its two components, each pair recomputed from the
// other as the user types; the last motion is kept in `addoff.bin` of the
// DataFolder.
#include "platform/ui/Dialog.h"

#include <string>

class CShiftAddDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    explicit CShiftAddDialog(QWidget* parent = nullptr);

    double m_dRate = 0;            // arc seconds per minute of time, from 1004 at OK
    double m_dPositionAngle = 0;   // degrees from north through east, from 1005 at OK
    std::string m_strRate;         // 1004, "%9.4f"
    std::string m_strPositionAngle; // 1005, "%9.4f"
    std::string m_strDx;           // 1006, rate·sin(angle), "%10.4f"
    std::string m_strDy;           // 1007, rate·cos(angle), "%10.4f"
    int m_bAskFieldEachFrame = 0;  // 1003: the catalogue query on every frame, not only the first
    int m_bAutoReference = 0;      // 1008: the reference chosen by the mean exposure time

    // Rewrites dX and dY from the rate and angle texts (edits 1004, 1005).
    void OnChangeRate();
    void OnChangeAngle();
    // Rewrites the rate and angle from the dX and dY texts (edits 1006, 1007).
    void OnChangeDx();
    void OnChangeDy();

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    // Reads `addoff.bin` ("0" in all four edits without it) and sets both
    // check boxes.
    bool OnInitDialog() override;
    // Takes the motion and angle from their texts and writes `addoff.bin`;
    // when it cannot be written the file error is shown and the dialog stays.
    void OnOK() override;

private:
    void ComponentsFromMotion();
    void MotionFromComponents();
    // Sets the edit's text only when it differs, so that a rewrite does not
    // disturb an edit the user is typing in.
    void Rewrite(int id, std::string& field, const std::string& text);
};
