/*
 * Builds two fixed-size dialogs through one shared function; they differ in their dialog-unit
 * rectangles and text alignment. SetText only stores the string, and showEvent copies it into the
 * field, so text set while a dialog is open does not appear until it is next shown.
 */
#include "platform/ui/MessageDialog.h"

#include "platform/ui/WaitDialog.h"

#include <QLineEdit>
#include <QPushButton>

namespace platform::ui {

namespace {

// DialogUnitsToPixels yields a size, so the corner is converted as one and its width and height
// are read back as x and y.
QRect DialogRect(int x, int y, int width, int height)
{
    const QSize origin = DialogUnitsToPixels(x, y);
    return QRect(QPoint(origin.width(), origin.height()), DialogUnitsToPixels(width, height));
}

// Sets the caller's edit and ok pointers, which have no value before this call. Both widgets are
// children of dialog, so Qt deletes them with it.
void Build(QDialog& dialog, QLineEdit*& edit, QPushButton*& ok, QSize client, QRect editRect, QRect okRect,
           Qt::Alignment alignment)
{
    dialog.setWindowTitle(QString());
    dialog.setFixedSize(client);
    edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("1004"));
    edit->setReadOnly(true);
    edit->setAlignment(alignment);
    edit->setGeometry(editRect);
    ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    ok->setGeometry(okRect);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
}

} // namespace

CMessageDialog::CMessageDialog(QWidget* parent) : QDialog(parent)
{
    Build(*this, m_edit, m_ok, DialogUnitsToPixels(305, 66), DialogRect(7, 7, 291, 14), DialogRect(127, 40, 50, 14),
          Qt::AlignHCenter | Qt::AlignVCenter);
}

void CMessageDialog::SetText(const std::string& text)
{
    m_message = text;
}

int CMessageDialog::DoModal()
{
    return exec();
}

void CMessageDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_edit->setText(QString::fromStdString(m_message));
    // setText leaves the cursor at the end, which would scroll a long message to its tail;
    // position 0 shows its beginning.
    m_edit->setCursorPosition(0);
    // OK centred across the dialog with its top edge at half the height,
    // wherever the template put it.
    const int w = m_ok->width();
    // For a dialog of 610 by 132 pixels and a button 100 wide, x is 305 - 50 = 255 and y is 660 /
    // 10 = 66.
    m_ok->move(width() / 2 - w / 2, height() * 5 / 10);
    m_ok->setFocus();
}

CNoticeDialog::CNoticeDialog(QWidget* parent) : QDialog(parent)
{
    Build(*this, m_edit, m_ok, DialogUnitsToPixels(186, 95), DialogRect(7, 20, 172, 14), DialogRect(68, 70, 50, 14),
          Qt::AlignLeft | Qt::AlignVCenter);
}

void CNoticeDialog::SetText(const std::string& text)
{
    m_text = text;
}

int CNoticeDialog::DoModal()
{
    return exec();
}

void CNoticeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_edit->setText(QString::fromStdString(m_text));
    m_edit->setCursorPosition(0);
    m_ok->setFocus();
}

} // namespace platform::ui
