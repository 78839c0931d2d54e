#pragma once
// A page button of the tool bar that stands for three pages: while it is checked, entering
// it opens a small pop-up with three exclusive choices.

#include "widgets/pagetabbutton.h"

#include <QDialog>

class QButtonGroup;
class QHBoxLayout;
class HoverButton;

class HoverDialog : public QDialog {
    Q_OBJECT
public:
    explicit HoverDialog(HoverButton* parent);

    int CheckedIndex() const;
    void ResetButtons();
    void SelectFirst(int keep);
    // The choice `index` (0 to 2); its texts are the texts of the page it offers, which the
    // tool bar sets.
    PageTabButton* Choice(int index) const;

signals:
    void HoverFirstRequest();
    void HoverSecondRequest();
    void HoverThirdRequest();
    void ClickedAnyBtn(bool checked);

protected:
    void leaveEvent(QEvent* event) override;

private:
    void BuildUi();

    QHBoxLayout* layout_ = nullptr;
    PageTabButton* first_ = nullptr;
    PageTabButton* second_ = nullptr;
    PageTabButton* third_ = nullptr;
    QButtonGroup* group_ = nullptr;
};

class HoverButton : public PageTabButton {
    Q_OBJECT
public:
    explicit HoverButton(QWidget* parent);

    // Opens the pop-up when the button is checked and enabled; the tool bar calls it with
    // no event after a click.
    void enterEvent(QEvent* event) override;

    int CurrentHoverIndex() const;
    void SelectFirstChoice(int keep);
    // Chooses the pop-up's choice `index` (0 to 2) while the button is checked.
    void SelectChoice(int index);
    void ResetChoice(bool keep);
    HoverDialog* Popup() const { return popup_; }

signals:
    void ClickHoverFirstRequest();
    void ClickHoverSecondRequest();
    void ClickHoverThirdRequest();
    void HoverHasClickedBtn(bool chosen);

protected:
    void leaveEvent(QEvent* event) override;

private:
    HoverDialog* popup_ = nullptr;
};
