/*
 * Wraps a content widget in a modal dialog and turns the ways of closing it into one result code.
 * The constructor picks the frame, puts the content into a layout, which makes the dialog its
 * owner, and connects the signals that end the dialog. Title-bar close, content request, Escape
 * and hook all come down to done, whose code exec returns. A null content leaves the dialog empty
 * but working.
 */
#include "widgets/basedialog.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "widgets/brandcolour.h"
#include "widgets/titlebarframe.h"

#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {
BaseDialog::Hook& DialogHook()
{
    static BaseDialog::Hook hook;
    return hook;
}
} // namespace

QString BaseDialog::ScopedToDialog(const QString& declarations)
{
    // A bare declaration would draw the border around every label and panel inside too.
    return QStringLiteral("BaseDialog{") + declarations + QLatin1Char('}');
}

BaseDialog::BaseDialog(QWidget* content, const QString& title, QWidget* parent, Frame frame)
    : QDialog(parent, Qt::WindowFlags()), content_(content), title_(title)
{
    auto* dialogLayout = new QVBoxLayout(this);
    dialogLayout->setContentsMargins(0, 0, 0, 0);
    dialogLayout->setSpacing(0);
    if (frame == Frame::Window) {
        // Naming the title-bar hints leaves out the context-help button Qt adds to dialogs.
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        setWindowTitle(title_);
        if (content_)
            dialogLayout->addWidget(content_);
    } else {
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        // InitFrame creates frame_ and titleBar_, so it has to come before the layout and the
        // connections that use them.
        InitFrame();

        auto* frameLayout = new QVBoxLayout(frame_);
        // The one-pixel margin keeps title bar and content off the border that InitFrame's style
        // sheet draws.
        frameLayout->setContentsMargins(1, 1, 1, 1);
        frameLayout->setSpacing(0);
        frameLayout->addWidget(titleBar_);
        if (content_)
            frameLayout->addWidget(content_);
        dialogLayout->addWidget(frame_);

        connect(titleBar_, &TitleBarFrame::CloseRequest, this, &BaseDialog::OnCloseReponse);
        connect(titleBar_, &TitleBarFrame::TitleMoveRequest, this, &BaseDialog::OnTitleMoveReponse);
    }

    if (auto* frameContent = qobject_cast<BaseDialogFrame*>(content_)) {
        connect(frameContent, &BaseDialogFrame::doneRequest, this, &BaseDialog::OnDoneResponse);
    } else if (auto* fileDialog = qobject_cast<QFileDialog*>(content_)) {
        connect(fileDialog, &QFileDialog::finished, this, &BaseDialog::OnCloseReponse);
        fileDialog->setMinimumSize(620, 420);
    }
}

void BaseDialog::InitFrame()
{
    frame_ = new QWidget(this);
    frame_->setObjectName(QStringLiteral("DialogFrame"));
    titleBar_ = new TitleBarFrame(frame_, false);
    titleBar_->SetTitle(title_);
    titleBar_->setFixedHeight(25);
    titleBar_->setStyleSheet(ReadableTitleStyle(CurrentBrand().dialogs.titleStyle));
    setStyleSheet(ScopedToDialog(QStringLiteral("border:1px solid rgb(134, 134, 134);")));
}

QString BaseDialog::ReadableTitleStyle(const QString& brandStyle)
{
    // The brand's title colour was chosen for a title bar of its own; on the program's (the
    // ground its style sheet names for the bar) the title keeps it only where it reads.
    titleBar_->setStyleSheet(brandStyle);
    // Style-sheet colours reach a widget's palette when it is polished, so bar and title are
    // polished before their palettes are read.
    titleBar_->ensurePolished();
    QLabel* title = titleBar_->TitleLabel();
    if (!title)
        return brandStyle;
    title->ensurePolished();
    const QColor ground = titleBar_->palette().color(QPalette::Window);
    if (ContrastRatio(title->palette().color(QPalette::WindowText), ground) >= kReadableContrast)
        return brandStyle;
    // This takes the place of the whole brand style, not of its colour alone.
    return QStringLiteral(".QLabel{color:%1;}").arg(TextColourOn(ground));
}

void BaseDialog::SetHook(Hook hook)
{
    DialogHook() = std::move(hook);
}

int BaseDialog::exec()
{
    if (DialogHook()) {
        // The hook runs from a copy, because it may call SetHook itself. The guarded pointer
        // covers a hook that deletes the dialog, and the visibility check one that has already
        // ended it, where a second done would overwrite the result.
        Hook hook = DialogHook();
        QPointer<BaseDialog> self(this);
        QTimer::singleShot(0, this, [self, hook] {
            const int code = hook(*self);
            if (self && self->isVisible())
                self->done(code);
        });
    }
    return QDialog::exec();
}

void BaseDialog::reject()
{
    // QDialog's own reject would end with 0, which is ResultOk here.
    done(ResultCancelled);
}

void BaseDialog::OnCloseReponse(int code)
{
    done(code);
}

void BaseDialog::OnDoneResponse(ResultType r, QObject* out)
{
    // Set before done, so that the object is in place when exec returns; a code other than
    // ResultObject clears one left from an earlier run.
    resultObject_ = r == ResultObject ? out : nullptr;
    done(r);
}

void BaseDialog::OnTitleMoveReponse(QPoint p)
{
    move(p);
}
