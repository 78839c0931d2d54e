#pragma once
// The modal dialog of the program: a content widget under a slim title bar of its own (a
// frameless window) or, where asked, in the window system's frame. The content ends the
// dialog through BaseDialogFrame::doneRequest.

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>

class TitleBarFrame;

// What a dialog's exec() returns.
using ResultType = int;
enum : int {
    ResultOk = 0,        // accepted
    ResultCancelled = -1, // cancelled or closed
    ResultObject = 1,     // accepted with a result object
};

class BaseDialogFrame : public QWidget {
    Q_OBJECT
public:
    explicit BaseDialogFrame(QWidget* parent = nullptr) : QWidget(parent) {}

signals:
    void doneRequest(ResultType r, QObject* result);
};

class BaseDialog : public QDialog {
    Q_OBJECT
public:
    // How the dialog is framed: under the program's own slim title bar (a frameless
    // window), or in the window system's normal frame with the title and a close button
    // and no context-help button.
    enum class Frame { Own, Window };

    BaseDialog(QWidget* content, const QString& title, QWidget* parent, Frame frame = Frame::Own);

    // Answers dialogs in place of a person (tests). Called once the dialog runs its modal
    // loop; it may work the content's buttons, which end the dialog, or return a code: a
    // dialog still open when the hook returns ends with that code. An empty hook restores
    // the person.
    using Hook = std::function<int(BaseDialog& dialog)>;
    static void SetHook(Hook hook);

    // Style declarations for the dialog's own frame, not for the widgets inside it.
    static QString ScopedToDialog(const QString& declarations);

    int exec() override;
    // Escape and the window system's close request cancel (-1), as the close button does.
    void reject() override;

    QWidget* Content() const { return content_; }
    QObject* ResultObjectValue() const { return resultObject_; }
    QString Title() const { return title_; }
    TitleBarFrame* TitleBar() const { return titleBar_; } // null in the window's own frame

public slots:
    void OnCloseReponse(int code);
    void OnDoneResponse(ResultType r, QObject* out);
    void OnTitleMoveReponse(QPoint p);

private:
    void InitFrame();
    // The title bar's style: the brand's, or where its title colour does not read on the
    // program's title bar, the colour that does.
    QString ReadableTitleStyle(const QString& brandStyle);

    QWidget* frame_ = nullptr;
    TitleBarFrame* titleBar_ = nullptr;
    QWidget* content_ = nullptr;
    QObject* resultObject_ = nullptr;
    QString title_;
};
