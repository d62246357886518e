#pragma once
// "Загрузка части изображения": which rectangle of a large image to load.
// The FITS readers reach it through the prompter (frame/io/PartLoadPrompt.h);
// RegisterSmallDialogFaces registers its face.
#include "platform/ui/Dialog.h"

#include <cstdint>

class CPartLoadDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    explicit CPartLoadDialog(QWidget* parent = nullptr);

    // The caller presets the whole image (0, 0, columns, rows).
    std::uint32_t m_nLeft = 0;    // 1004, "Верхний левый угол" X
    std::uint32_t m_nTop = 0;     // 1005, "Верхний левый угол" Y
    std::uint32_t m_nWidth = 0;   // 1006, "Размер" X
    std::uint32_t m_nHeight = 0;  // 1007, "Размер" Y
    int m_bDoNotShowAgain = 0;    // check 1003

    // True when the rectangle is at least one pixel wide and high and lies
    // inside an image of imageWidth by imageHeight pixels.
    static bool RectangleFits(std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height,
                              std::uint32_t imageWidth, std::uint32_t imageHeight);

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    // The four values as the dialog opened (the whole image); OK accepts
    // only a rectangle inside it and puts these back otherwise.
    std::uint32_t m_nOpenLeft = 0, m_nOpenTop = 0, m_nOpenWidth = 0, m_nOpenHeight = 0;
};
