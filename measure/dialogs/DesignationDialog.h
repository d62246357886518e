#pragma once
// The designation dialog "Обозначение объекта": the packed number of a
// numbered object or the packed provisional designation of an unnumbered
// one, which the user may also type in readable form into a third field
// that packs on every change. The last accepted fields are kept in
// `desd.prp` (measure/Designation.h).
#include "platform/ui/Dialog.h"

#include <string>

namespace measure {

class CDesD : public platform::ui::CDialog {
    Q_OBJECT
public:
    // Control ids.
    static constexpr int kDontShowAgain = 1003, kNumber = 1004, kProvisional = 1005, kTyped = 1006;

    // The check box clear and every text empty.
    explicit CDesD(QWidget* parent = nullptr);
    ~CDesD() override;

    int m_bDontShowAgain = 0;      // 1003
    std::string m_strNumber;       // 1004, at most 5 characters; "00000" after OK without one
    std::string m_strProvisional;  // 1005, at most 8 characters; "0000000" after OK without one
    std::string m_strTyped;        // 1006

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // The user changed the typed designation: pack it into the number or
    // the provisional field, emptying the other; a text that packs to
    // nothing leaves both.
    void OnChangeDesignation();
};

} // namespace measure
