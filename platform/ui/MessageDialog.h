#pragma once
// The program's two small modal message dialogs, each holding one text in a
// read-only single-line field and an OK button: CMessageDialog, wide, for
// errors and command messages, with its text centred and OK centred below
// the middle; CNoticeDialog, narrower, for result notices, text left-aligned.
// The caller makes one on its stack, gives it the text and runs it.
#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace platform::ui {

class CMessageDialog : public QDialog {
    Q_OBJECT
public:
    // Id of the text field and of the OK button, as the dialog template has
    // them (the widgets carry them as their object names "1004" and "1").
    static constexpr int kTextId = 1004;
    static constexpr int kOkId = 1;

    explicit CMessageDialog(QWidget* parent = nullptr);

    // The text to show (UTF-8); set before the dialog is run.
    void SetText(const std::string& text);
    // Runs the dialog modally; OK or the close box end it.
    int DoModal();

    QLineEdit* TextField() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_edit;
    QPushButton* m_ok;
    std::string m_message;
};

class CNoticeDialog : public QDialog {
    Q_OBJECT
public:
    explicit CNoticeDialog(QWidget* parent = nullptr);

    void SetText(const std::string& text);
    int DoModal();

    QLineEdit* TextField() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_edit;
    QPushButton* m_ok;
    std::string m_text;
};

} // namespace platform::ui
