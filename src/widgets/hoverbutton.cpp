/*
 * Keeps one choice out of three as the checked state of buttons in an exclusive group; no index is
 * stored anywhere else. A click on a choice passes through the pop-up's signal to the matching
 * signal of the button that owns it. Leaving the pop-up, or leaving the button for a spot outside
 * the pop-up, hides it and reports whether a choice is checked.
 */
#include "widgets/hoverbutton.h"

#include <QButtonGroup>
#include <QCursor>
#include <QHBoxLayout>

HoverDialog::HoverDialog(HoverButton* parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Creates the buttons, layout and group used below, so it has to run first.
    BuildUi();
    for (QPushButton* choice : {first_, second_, third_}) {
        choice->setMinimumSize(85, 38);
        choice->setMaximumSize(110, 38);
        group_->addButton(choice);
    }
    layout_->addWidget(first_);
    layout_->addSpacing(10);
    layout_->addWidget(second_);
    layout_->addSpacing(10);
    layout_->addWidget(third_);
    setLayout(layout_);
    connect(first_, &QPushButton::clicked, this, &HoverDialog::HoverFirstRequest);
    connect(second_, &QPushButton::clicked, this, &HoverDialog::HoverSecondRequest);
    connect(third_, &QPushButton::clicked, this, &HoverDialog::HoverThirdRequest);
}

void HoverDialog::BuildUi()
{
    layout_ = new QHBoxLayout(this);
    first_ = new PageTabButton(this);
    second_ = new PageTabButton(this);
    third_ = new PageTabButton(this);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (QPushButton* choice : {first_, second_, third_}) {
        choice->setObjectName(QStringLiteral("PageHoverTabButton"));
        choice->setCheckable(true);
    }
}

PageTabButton* HoverDialog::Choice(int index) const
{
    switch (index) {
    case 0:
        return first_;
    case 1:
        return second_;
    case 2:
        return third_;
    default:
        return nullptr;
    }
}

int HoverDialog::CheckedIndex() const
{
    if (first_->isChecked())
        return 0;
    if (second_->isChecked())
        return 1;
    if (third_->isChecked())
        return 2;
    return -1;
}

// Hidden before the signal goes out, so directly connected slots find the pop-up closed. The flag
// is also true for a choice checked on an earlier visit.
void HoverDialog::leaveEvent(QEvent* event)
{
    hide();
    emit ClickedAnyBtn(CheckedIndex() != -1);
    QDialog::leaveEvent(event);
}

void HoverDialog::ResetButtons()
{
    // An exclusive group keeps its checked button checked: take the buttons out first.
    for (QPushButton* choice : {first_, second_, third_})
        group_->removeButton(choice);
    for (QPushButton* choice : {first_, second_, third_})
        choice->setChecked(false);
    for (QPushButton* choice : {first_, second_, third_})
        group_->addButton(choice);
}

// Any keep other than 0 leaves the choices as they are. setChecked emits no clicked, so no page
// request follows.
void HoverDialog::SelectFirst(int keep)
{
    if (keep == 0)
        first_->setChecked(true);
}

HoverButton::HoverButton(QWidget* parent) : PageTabButton(parent)
{
    popup_ = new HoverDialog(this);
    connect(popup_, &HoverDialog::HoverFirstRequest, this, &HoverButton::ClickHoverFirstRequest);
    connect(popup_, &HoverDialog::HoverSecondRequest, this, &HoverButton::ClickHoverSecondRequest);
    connect(popup_, &HoverDialog::HoverThirdRequest, this, &HoverButton::ClickHoverThirdRequest);
    connect(popup_, &HoverDialog::ClickedAnyBtn, this, &HoverButton::HoverHasClickedBtn);
}

void HoverButton::enterEvent(QEvent* event)
{
    if (isChecked() && isEnabled()) {
        popup_->setFixedSize(360, 50);
        // 180 is half the fixed width of 360, which centres the pop-up under the button: at a
        // width of 100 it spans -130 to 230 around the middle, 50.
        popup_->move(mapToGlobal(QPoint(width() / 2 - 180, height())));
        popup_->show();
    }
    if (event)
        PageTabButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event)
{
    // Moving from the button into the pop-up keeps it open; its own leaveEvent closes it later.
    if (popup_->isVisible() && !popup_->frameGeometry().contains(QCursor::pos())) {
        popup_->hide();
        emit HoverHasClickedBtn(CurrentHoverIndex() != -1);
    }
    PageTabButton::leaveEvent(event);
}

// -1 means no choice is checked, or the button itself is unchecked or disabled, even if the pop-up
// still holds a choice.
int HoverButton::CurrentHoverIndex() const
{
    if (isChecked() && isEnabled() && popup_)
        return popup_->CheckedIndex();
    return -1;
}

void HoverButton::SelectFirstChoice(int keep)
{
    if (isChecked() && isEnabled() && popup_)
        popup_->SelectFirst(keep);
}

void HoverButton::SelectChoice(int index)
{
    // An index outside 0 to 2 yields null and changes nothing.
    if (isChecked() && isEnabled() && popup_)
        if (PageTabButton* choice = popup_->Choice(index))
            choice->setChecked(true);
}

// Works on an unchecked or disabled button too, unlike the selecting methods above.
void HoverButton::ResetChoice(bool keep)
{
    if (!keep && popup_)
        popup_->ResetButtons();
}
