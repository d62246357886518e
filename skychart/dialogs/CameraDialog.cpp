// The face of the camera dialog "Параметры фото камеры": six fields that
// follow each other as the user edits them.
#include "platform/ui/MessageBoxFace.h"
#include "platform/ui/WindowMessages.h"
#include "skychart/CameraParameters.h"
#include "skychart/ConstellationChart.h"
#include "skychart/dialogs/DlgSozv.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Carries text between the widgets and the prompt, which holds the rules. On each edit all six
// fields are copied into the prompt, the handler for the edited group adjusts them there, and all
// six are written back. The prompt is held by reference and must outlive the dialog.
class CameraDialog : public QDialog {
public:
    CameraDialog(QWidget* parent, skychart::CameraDialogPrompt& prompt) : QDialog(parent), m_prompt(prompt)
    {
        setWindowTitle(QString::fromUtf8("Параметры фото камеры"));
        auto* grid = new QGridLayout(this);
        auto* group = new QGroupBox(QString::fromUtf8("Физический размер матрицы"), this);
        auto* g = new QGridLayout(group);
        // The loop goes through the addresses of the members, so every field exists before it is
        // laid out or filled. Parents own the widgets, so nothing is deleted by hand.
        for (auto** e : {&m_num, &m_den, &m_width, &m_height, &m_camera, &m_focal})
            *e = new QLineEdit(this);
        g->addWidget(m_num, 0, 0);
        g->addWidget(new QLabel("/", group), 0, 1);
        g->addWidget(m_den, 0, 2);
        g->addWidget(new QLabel(QString::fromUtf8("\" (дюймов)"), group), 0, 3);
        g->addWidget(new QLabel(QString::fromUtf8("или"), group), 1, 0);
        g->addWidget(m_width, 2, 0);
        g->addWidget(new QLabel(QString::fromUtf8("х"), group), 2, 1);
        g->addWidget(m_height, 2, 2);
        g->addWidget(new QLabel(QString::fromUtf8("мм"), group), 2, 3);
        grid->addWidget(group, 0, 0, 1, 3);
        grid->addWidget(new QLabel(QString::fromUtf8("Камера"), this), 1, 0);
        grid->addWidget(m_camera, 1, 1, 1, 2);
        grid->addWidget(new QLabel(QString::fromUtf8("Фокусное расстояние"), this), 2, 0);
        grid->addWidget(m_focal, 2, 1);
        grid->addWidget(new QLabel(QString::fromUtf8("мм"), this), 2, 2);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        grid->addWidget(buttons, 3, 0, 1, 3);
        // OK goes through OnOK instead of straight to accept, so that refused values keep the
        // dialog open.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // Puts the prompt's starting values into the fields before the user can edit them.
        Show();
        // textEdited comes from the user's typing only, never from setText:
        // the dialog's own writes start no handler.
        for (QLineEdit* e : {m_num, m_den})
            connect(e, &QLineEdit::textEdited, this, [this] { Edited(&skychart::CameraDialogPrompt::OnFormatChanged); });
        for (QLineEdit* e : {m_width, m_height})
            connect(e, &QLineEdit::textEdited, this,
                    [this] { Edited(&skychart::CameraDialogPrompt::OnSensorSizeChanged); });
        for (QLineEdit* e : {m_focal, m_camera})
            connect(e, &QLineEdit::textEdited, this,
                    [this] { Edited(&skychart::CameraDialogPrompt::OnCameraTextChanged); });
        // Without a chart there is no options window to destroy, so the message gets no handler.
        // The lambda copies the pointer, so the chart must live as long as the dialog.
        if (CConstellationChart* chart = m_prompt.chart)
            platform::ui::MessagesOf(this).On(platform::ui::kWmUser + 31,
                                              [chart](platform::ui::WParam, platform::ui::LParam) {
                                                  chart->DestroyOptionsWindow();
                                                  return platform::ui::LResult{0};
                                              });
    }

    QLineEdit *m_num = nullptr, *m_den = nullptr, *m_width = nullptr, *m_height = nullptr, *m_camera = nullptr,
              *m_focal = nullptr;

private:
    // Must cover the same six fields as Show: one missing here would lose the user's typing when
    // Show writes the old text back.
    void Take()
    {
        m_prompt.focal = m_focal->text().toStdString();
        m_prompt.formatNum = m_num->text().toStdString();
        m_prompt.formatDen = m_den->text().toStdString();
        m_prompt.camera = m_camera->text().toStdString();
        m_prompt.width = m_width->text().toStdString();
        m_prompt.height = m_height->text().toStdString();
    }
    void Show()
    {
        m_focal->setText(QString::fromStdString(m_prompt.focal));
        m_num->setText(QString::fromStdString(m_prompt.formatNum));
        m_den->setText(QString::fromStdString(m_prompt.formatDen));
        m_camera->setText(QString::fromStdString(m_prompt.camera));
        m_width->setText(QString::fromStdString(m_prompt.width));
        m_height->setText(QString::fromStdString(m_prompt.height));
    }
    // The order matters: the handler must see the text just typed, and Show must come after it to
    // display what it changed in the other fields. The member pointer lets one routine serve all
    // three handlers.
    void Edited(void (skychart::CameraDialogPrompt::*handler)())
    {
        Take();
        (m_prompt.*handler)();
        Show();
    }
    void OnOK()
    {
        // Reads the fields again so that Accept judges exactly what is on the screen.
        Take();
        double focal, num, den, w, h;
        // An empty string means the values were accepted. The five numbers are not used here; the
        // caller gets only the prompt and the dialog's result.
        const std::string error = m_prompt.Accept(focal, num, den, w, h);
        if (!error.empty()) {
            QMessageBox::critical(this, QString::fromUtf8(platform::kMessageCaption), QString::fromStdString(error));
            // Returning without accept leaves the dialog open with the user's text still in place.
            return;
        }
        accept();
    }

    skychart::CameraDialogPrompt& m_prompt;
};

} // namespace

namespace skychart {

// Has to run before the dialog is requested by its name, since it ties kDialogName to the code
// that builds it.
void RegisterCameraDialog()
{
    platform::ui::RegisterDialog(CameraDialogPrompt::kDialogName, [](QWidget* parent, platform::PromptData& data) {
        // The registry passes the base type; data of another kind makes the cast null and is
        // answered with false, the same as a cancel.
        auto* prompt = dynamic_cast<CameraDialogPrompt*>(&data);
        if (!prompt)
            return false;
        CameraDialog dialog(parent, *prompt);
        // exec blocks until the dialog closes. Cancel does not undo edits already copied into the
        // prompt, so a caller must check this result before using its fields.
        return dialog.exec() == QDialog::Accepted;
    });
}

} // namespace skychart
