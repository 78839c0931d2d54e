#pragma once
// The horizontal header of a device table: a tri-state select-all box in the check column
// and, on the search table of two brands, an https box in the https column.

#include <QHeaderView>
#include <QStyleOptionViewItem>

#include <memory>

class QCheckBox;

class CheckBoxHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit CheckBoxHeaderView(QWidget* parent = nullptr);
    ~CheckBoxHeaderView() override;

    // The box rectangle of a section that takes clicks, in header coordinates.
    QRect CheckBoxRect(int logicalIndex) const;
    // Where the box of a section is drawn, in header coordinates: as large as the rows'
    // boxes, centred vertically in the section.
    QRect DrawnBoxRect(int logicalIndex) const;
    void setModel(QAbstractItemModel* model) override;
    // Repaints a section (after a state change from the model).
    void RepaintSection(int logicalIndex) { updateSection(logicalIndex); }

    int checkColumn = 0;    // -1: the table has no check boxes, so no header box either
    int checkState = Qt::Unchecked;
    int httpsColumn = -1;
    bool httpsShown = false; // the https box is drawn and reacts only while this is set
    int httpsState = Qt::Unchecked;
    // Never shown: the style widget of the drawn box, so a style sheet can address it.
    std::unique_ptr<QCheckBox> styleCheckBox;

signals:
    void updateHeadCheckStateToModel(Qt::CheckState state);
    void updateHeadHttpsCheckStateToModel(Qt::CheckState state);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A column set narrower than its title (in the header's font and style) is widened to
    // it, so that no title is cut; a person may still narrow a column by hand. The last
    // column of a stretching header and hidden columns are left alone.
    void FitSection(int logicalIndex);
    void FitSections();
    bool fitting_ = false;
    bool pressed_ = false; // a mouse button went down on a section and is not released yet
    // The rows' check-box option for a section rectangle, from the view's style.
    QStyleOptionViewItem BoxOption(const QRect& section, int state) const;
    QRect BoxIn(const QRect& section) const;
};
