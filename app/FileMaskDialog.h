#pragma once
// The file mask of the batch commands (no caption): edit 1004 "Маска файла".
#include "platform/ui/Dialog.h"

#include <string>

class CFileMaskDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    explicit CFileMaskDialog(QWidget* parent = nullptr);

    std::string m_strMask;  // empty at construction

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    void OnOK() override;
};
