#pragma once
// A page button of the tool bar: it asks for the width its whole text needs in its current
// font and style, and where the width it gets cannot hold the text, it shows the text
// elided at its end and the whole text as its tool tip.
//
// With a width range (the brand's, SetWidthRange) its size hint keeps within the range,
// while it may be laid out narrower (down to an ellipsis) or wider (up to its whole text):
// its widget minimum and maximum widths are those bounds, so the tool bar's one row can
// shorten it where the bar is full and show its whole text where the bar has room.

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

    // The width the button asks for, from least to most (the brand's widths of a tool-bar
    // button); least 0 and most QWIDGETSIZE_MAX ask for the whole text's width.
    void SetWidthRange(int least, int most);
    bool HasWidthRange() const { return rangeLeast_ >= 0; }
    int RangeLeast() const { return rangeLeast_; }
    int RangeMost() const { return rangeMost_; }
    // The width the whole text needs (at least the range's least).
    int FullWidth() const;

    // From the whole text, whatever is shown; within the width range where there is one.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width the text may take inside a button of the given width.
    int TextRoom(int buttonWidth) const;
    // The size of a button showing `text` whole, and its whole text.
    QSize SizeFor(const QString& text) const;
    QSize WholeTextSize() const;
    // Shows the whole text, or as much of it as the current width holds.
    void Fit();
    // With a width range: the widget's minimum and maximum widths follow the text.
    void UpdateWidthBounds();

    QString fullText_;
    QString toolTip_;
    int rangeLeast_ = -1; // no width range
    int rangeMost_ = -1;
    bool updatingBounds_ = false;
};
