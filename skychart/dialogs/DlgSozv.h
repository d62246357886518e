#pragma once
// The sky chart's modeless options window: what the overlay shows, the
// description of the last clicked object and a button that opens its link.
#include <QDialog>

class CConstellationChart;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class CDlgSozv : public QDialog {
    Q_OBJECT
public:
    // notify: the window told of each change (WM_USER+31); may be null.
    CDlgSozv(CConstellationChart& chart, QObject* notify);

    // Shows the chart's options and description in the fields.
    void Fill();

    QCheckBox* m_checks[6];          // figures, names, boundaries, designations, nebulae, links
    QPlainTextEdit* m_info = nullptr;
    QPushButton* m_btnOpenLink = nullptr;

private:
    void OnOptionChanged();
    void OpenLink();

    CConstellationChart& m_chart;
    QObject* m_hNotifyWnd;
};

namespace skychart {
// Installs the calls through which the chart shows and frees its options
// window, and registers the camera dialog's face with the prompter.
void RegisterSkyChartDialogs();
} // namespace skychart
