#pragma once
// The strip under the title bar of the main window: the page buttons (in a flow layout, by
// brand), built from the page registry's rows, the protocol selector, the filter label, text
// field and field box, and for one brand an auto-refresh box.

#include "core/shelltables.h"
#include "widgets/pagetabbutton.h"
#include "widgets/toolpage.h"

#include <memory>
#include <vector>

#include <QFrame>

class FlowLayout;
class HoverButton;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class ToolBarFrame : public QFrame {
    Q_OBJECT
public:
    // One button per row of `pages` (the registry's rows), named by the row's page id.
    ToolBarFrame(QWidget* parent, std::vector<PageDescription> pages);
    ~ToolBarFrame() override;

    void SetButtonsEnabled(bool enabled);
    // A hold of a run on the bar: its buttons stay off while any hold lives (or
    // SetButtonsEnabled(false) is in force), and come back as the last one goes. A run shares
    // its hold with every operation it queued, so the bar comes back only once the last of
    // them has ended. The hold may be let go on any thread. GUI thread.
    std::shared_ptr<void> Hold();
    // False while SetButtonsEnabled(false) or a hold is in force, and while the bar itself is
    // disabled.
    bool IsRunInProgress() const;
    void ShowProtocolButtons(bool show);
    // Fills the filter box for a page in front (nothing for PageFilterItems::Kept).
    void FillFilterCombo(PageFilterItems items);
    // Checks the button of a page: its own, or with onHover the hover button with the page
    // chosen in its pop-up.
    void CheckPageButton(int page, bool onHover);
    bool IsOnvifProtocolSelected() const;
    void Retranslate();

    // True when the button (a page id or kHoverButton) is not hidden and is checked.
    bool IsPageChecked(int button) const;
    // The page of the checked button: the page of a checked page button that is not
    // hidden, the hover's choice when the hover button is checked; -1 when none.
    int CheckedPage() const;
    // The page of the hover's current choice, or -1.
    int HoverPage() const;

    // The filter type for the pages: the filter box index + 1, remapped by the checked
    // button and the company.
    int GetFilterType() const;
    QString FilterText() const;
    int ProtocolIndex() const;
    // The checked button that is not hidden (a page id, or kHoverButton); -1 when none.
    int CheckedButton() const;

    // A page's button (a page id), or the hover button (kHoverButton).
    PageTabButton* Button(int button) const;
    HoverButton* Hover() const { return hover_; }
    QLabel* FilterLabel() const { return filterLabel_; }
    QLineEdit* FilterEdit() const { return filterEdit_; }
    QComboBox* FilterCombo() const { return filterCombo_; }
    QLabel* ProtocolLabel() const { return protocolLabel_; }
    QComboBox* ProtocolCombo() const { return protocolCombo_; }
    QCheckBox* AutoRefreshBox() const { return autoRefreshBox_; }
    QLabel* AutoRefreshLabel() const { return autoRefreshLabel_; }
    FlowLayout* Flow() const { return flow_; }

signals:
    // A page asked for: with toFront by its button or the hover's choice of it, without by
    // a page that wants another page's work (RequestPageWork).
    void PageRequested(int page, bool toFront);
    void FilterIndexChangedRequest();
    void FilterTextChangedRequest();
    void ProtocolIndexChangedRequest();
    void HideProtocolBtn(bool hide);

public slots:
    // A page asks for another page's work (the device-info page for a new search) and stays
    // in front.
    void RequestPageWork(int page) { emit PageRequested(page, false); }
    void FilterItemChangedRequest();
    void OnAutoRefresh(bool check);
    void ShowExtraButton();
    void CheckCurrentButton(QAbstractButton* btn);
    void CheckHoverBtnClicked(bool chosen);

protected:
    void customEvent(QEvent* event) override;

private:
    void InitUi();
    void InitLayout();
    void InitConnections();
    void ApplyButtonSizes();
    void SizeProtocolCombo();

    const PageDescription* Describe(int page) const;
    // The row of the page the hover's choice `choice` offers, or null.
    const PageDescription* HoverChoice(int choice) const;

    std::vector<PageDescription> pages_;
    PageTabButton* buttons_[PageCount] = {};
    QButtonGroup* group_ = nullptr;
    QLabel* filterLabel_ = nullptr;
    QLineEdit* filterEdit_ = nullptr;
    QComboBox* filterCombo_ = nullptr;
    QLabel* protocolLabel_ = nullptr;
    QComboBox* protocolCombo_ = nullptr;
    QLabel* autoRefreshLabel_ = nullptr;
    QCheckBox* autoRefreshBox_ = nullptr;
    FlowLayout* flow_ = nullptr;
    QHBoxLayout* topLayout_ = nullptr;
    QHBoxLayout* rightRow_ = nullptr;
    HoverButton* hover_ = nullptr;
    QAbstractButton* lastChecked_ = nullptr;
    bool buttonsEnabled_ = true;
    int holds_ = 0; // GUI thread
    void ApplyButtonsEnabled();
    void LetGo();
};
