#pragma once
// "Дата и время получения изображения": the observation date, time and
// exposure of an image. The frame's readers reach it through the prompter
// (frame/ImageTimePrompt.h); RegisterSmallDialogFaces registers its face.
#include "platform/ui/Dialog.h"

class CImageTimeDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    explicit CImageTimeDialog(QWidget* parent = nullptr);

    int m_nYear = 0;          // 1004 "Год", 0 to 2200
    int m_nMonth = 0;         // 1005 "Месяц", 1 to 12
    int m_nDay = 0;           // 1006 "День", 1 to the month's last day
    int m_nHour = 0;          // 1007 "Час", 0 to 23
    int m_nMinute = 0;        // 1008 "Минута", 0 to 59
    double m_dSecond = 0;     // 1009 "Секунда", 0 to 60
    double m_dExposure = 0;   // 1015 "Экспозиция", seconds, 0 to 864000

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    void OnOK() override;
};
