#pragma once
// A page button of the tool bar: it asks for the width its whole text needs in its current
// font and style (the layout keeps it within the brand's minimum and maximum), and where
// the width it gets cannot hold the text, it shows the text elided at its end and the
// whole text as its tool tip.

#include <QPushButton>

class PageTabButton : public QPushButton {
    Q_OBJECT
public:
    explicit PageTabButton(QWidget* parent);

    // The whole text and the tool tip shown while the whole text fits.
    void SetFullText(const QString& text, const QString& toolTip);
    QString FullText() const { return fullText_; }
    // True while the shown text is shortened.
    bool IsElided() const { return text() != fullText_; }

    // From the whole text, whatever is shown.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width the text may take inside a button of the given width.
    int TextRoom(int buttonWidth) const;
    // Shows the whole text, or as much of it as the current width holds.
    void Fit();

    QString fullText_;
    QString toolTip_;
};
