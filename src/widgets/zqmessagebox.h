#pragma once
// The standard content of a message dialog: a text with an optional icon and an OK or
// OK/Cancel button row, shown inside a BaseDialog.

#include "core/textids.h"
#include "widgets/basedialog.h"

class QLabel;
class QPushButton;

class ZQMessageBox : public BaseDialogFrame {
    Q_OBJECT
public:
    enum Buttons { ButtonsOk = 0, ButtonsOkCancel = 1 };
    enum Icon { IconInformation = 0, IconLogo = 1, IconWarning = 2 };

    ZQMessageBox(const QString& text, QWidget* parent, int buttons, int icon);

    void Retranslate();

    QLabel* IconLabel() const { return iconLabel_; }
    QLabel* TextLabel() const { return textLabel_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QWidget* ButtonPanel() const { return buttonPanel_; }

public slots:
    void OnClickOk();
    void OnClickCancel();

protected:
    void customEvent(QEvent* event) override;

private:
    void BuildContent();
    void BuildLayout();

    QLabel* iconLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QWidget* buttonPanel_ = nullptr;
    QString text_;
    int buttons_;
    int icon_;
};

// Shows a message in a BaseDialog titled with Prompt (or titleTextId) and returns what
// exec() returned.
int ShowMessage(QWidget* parent, const QString& text, int buttons = ZQMessageBox::ButtonsOk,
                int icon = ZQMessageBox::IconInformation, int titleTextId = TextId::Prompt);
