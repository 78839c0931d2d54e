/*
 * Builds the content of a message dialog and shows it. The constructor creates the widgets before
 * it lays them out, because the layout leaves out whatever icon, panel or button stayed null; the
 * texts come last, through the same Retranslate that later language and protocol events call. A
 * click only emits doneRequest with its result, and ShowMessage wraps the content in a BaseDialog
 * for the length of one exec().
 */
#include "widgets/zqmessagebox.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "widgets/brandcolour.h"
#include "widgets/urlopener.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const char* IconPath(int icon)
{
    switch (icon) {
    case ZQMessageBox::IconInformation:
        return ":/icons/Resource/information.png";
    case ZQMessageBox::IconLogo:
        return ":/icons/Resource/about-logo.png";
    case ZQMessageBox::IconWarning:
        return ":/icons/Resource/warning.png";
    // Any other value means no icon: no label is made and the text gets the whole row.
    default:
        return nullptr;
    }
}
} // namespace

ZQMessageBox::ZQMessageBox(const QString& text, QWidget* parent, int buttons, int icon)
    : BaseDialogFrame(parent), text_(text), buttons_(buttons), icon_(icon)
{
    BuildContent();
    BuildLayout();
    if (okButton_)
        connect(okButton_, &QPushButton::clicked, this, &ZQMessageBox::OnClickOk);
    if (cancelButton_)
        connect(cancelButton_, &QPushButton::clicked, this, &ZQMessageBox::OnClickCancel);
    Retranslate();
}

void ZQMessageBox::BuildContent()
{
    const BrandProfile::Dialogs& brand = CurrentBrand().dialogs;
    textLabel_ = new QLabel(this);
    textLabel_->setAlignment(brand.messageTextLeft ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                   : (Qt::AlignHCenter | Qt::AlignVCenter));
    textLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (brand.messageTextColour.IsValid())
        textLabel_->setStyleSheet(QStringLiteral("color:%1;").arg(StyleColour(brand.messageTextColour)));
    if (brand.messageLinks) {
        // The About text of this brand holds a link; it opens in the user's browser.
        textLabel_->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // QLabel opens no link itself unless told to, so the click arrives here and goes through
        // OpenUrl, where a replaced opener can take it.
        connect(textLabel_, &QLabel::linkActivated, this, [](const QString& link) { OpenUrl(QUrl(link)); });
    }

    if (const char* path = IconPath(icon_)) {
        iconLabel_ = new QLabel(this);
        iconLabel_->setPixmap(QPixmap(QString::fromLatin1(path)));
    }

    // ButtonsOk (0) gives a panel with OK alone and ButtonsOkCancel (1) adds Cancel; another
    // value, such as 2, leaves the panel and both buttons null. BuildLayout relies on okButton_
    // existing whenever the panel does.
    if (buttons_ == ButtonsOk || buttons_ == ButtonsOkCancel) {
        buttonPanel_ = new QWidget(this);
        // The strip under an OK/Cancel message: its colour is the program's look, which
        // knows whether the dialog's ground is light or dark.
        if (buttons_ == ButtonsOkCancel)
            buttonPanel_->setObjectName(QStringLiteral("MessageButtonPanel"));
        okButton_ = new QPushButton(buttonPanel_);
        if (buttons_ == ButtonsOkCancel)
            cancelButton_ = new QPushButton(buttonPanel_);
    }
    for (QPushButton* button : {okButton_, cancelButton_}) {
        if (!button)
            continue;
        button->setMinimumSize(80, 25);
        if (brand.messageButtonNamed)
            button->setObjectName(QStringLiteral("MessageButton"));
        // The brand's white where it reads on the look's button (a light accent keeps the
        // look's own dark text).
        if (brand.messageButtonWhiteText) {
            // The palette is sure to hold the look's button colour only after polishing, so this
            // comes before the contrast is measured; the object name is set earlier so that style
            // rules keyed to it count too.
            button->ensurePolished();
            if (ContrastRatio(Qt::white, button->palette().color(QPalette::Button)) >= kReadableContrast)
                button->setStyleSheet(QStringLiteral("color:white;"));
        }
    }
    setMinimumSize(250, 120);
}

void ZQMessageBox::BuildLayout()
{
    if (buttonPanel_) {
        auto* panelLayout = new QHBoxLayout(buttonPanel_);
        panelLayout->setContentsMargins(9, 9, 9, 9);
        panelLayout->setSpacing(10);
        panelLayout->addStretch();
        panelLayout->addWidget(okButton_);
        if (cancelButton_)
            panelLayout->addWidget(cancelButton_);
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(9, 9, 9, 9);
    row->setSpacing(CurrentBrand().dialogs.messageIconSpacing);
    if (iconLabel_)
        row->addWidget(iconLabel_);
    row->addWidget(textLabel_);
    // With a panel, the row is nested in a vertical layout above it; without one, the row itself
    // becomes the frame's layout.
    if (buttonPanel_) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 0, 1, 1);
        layout->setSpacing(0);
        layout->addLayout(row);
        layout->addWidget(buttonPanel_);
    } else {
        setLayout(row);
    }
}

void ZQMessageBox::Retranslate()
{
    if (okButton_)
        okButton_->setText(LangString(TextId::Ok));
    if (cancelButton_)
        cancelButton_->setText(LangString(TextId::Cancel));
    // The caller's finished string keeps the language it was passed in; only the button captions
    // are looked up again.
    textLabel_->setText(text_);
}

void ZQMessageBox::OnClickOk()
{
    emit doneRequest(ResultOk, nullptr);
}

void ZQMessageBox::OnClickCancel()
{
    emit doneRequest(ResultCancelled, nullptr);
}

void ZQMessageBox::customEvent(QEvent* event)
{
    if (event->type() == QEvent::Type(EventLanguageChanged) || event->type() == QEvent::Type(EventProtocolChanged))
        Retranslate();
}

int ShowMessage(QWidget* parent, const QString& text, int buttons, int icon, int titleTextId)
{
    auto* box = new ZQMessageBox(text, parent, buttons, icon);
    int result;
    {
        BaseDialog dialog(box, LangString(titleTextId), parent);
        result = dialog.exec();
        // The content goes while the dialog still exists, once exec() is over; Qt takes a deleted
        // widget out of its parent, so no parent deletes it again.
        delete box;
    }
    return result;
}
