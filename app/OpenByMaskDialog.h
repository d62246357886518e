#pragma once
// "Открытие файлов по маске": a folder and a file mask for the open-by-mask
// command, with the list of the matching files.
#include "app/FrameGroupDialog.h"

class COpenByMaskDialog : public CFrameGroupDialog {
    Q_OBJECT
public:
    explicit COpenByMaskDialog(QWidget* parent = nullptr) : CFrameGroupDialog(parent) {}

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
};
