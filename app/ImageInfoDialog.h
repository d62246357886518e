#pragma once
// The modeless information window: the value of a clicked pixel and up to
// four lines about the nearest object, in five read-only edits. Its close box
// tells the owner (WM_INFO_WINDOW_CLOSED), which then destroys it.
#include "platform/ui/Dialog.h"

#include <array>
#include <string>

class CImageInfoDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    static constexpr int kResourceId = 138;
    // The edits, in the order of SetTexts.
    static constexpr std::array<int, 5> kEdits = {1004, 1005, 1006, 1007, 1015};

    explicit CImageInfoDialog(QWidget* parent = nullptr);
    ~CImageInfoDialog() override;

    // Keeps owner (the window told of the close) and shows the window.
    bool Create(QWidget* owner);
    // Shows the five texts in the edits' order.
    void SetTexts(const std::string& pixel, const std::string& line1, const std::string& line2,
                  const std::string& line3, const std::string& line4);

    std::array<std::string, 5> m_strTexts;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_pOwner = nullptr;
};
