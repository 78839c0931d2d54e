#pragma once
// The strip under the title bar of the main window: the page buttons (in a flow layout, by
// brand), the protocol selector, the filter label, text field and field box, and for one
// brand an auto-refresh box.

#include "core/shelltables.h"
#include "widgets/pagetabbutton.h"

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
    explicit ToolBarFrame(QWidget* parent);
    ~ToolBarFrame() override;

    void SetButtonsEnabled(bool enabled);
    // False from SetButtonsEnabled(false) (a page's run) to SetButtonsEnabled(true), and
    // while the bar itself is disabled.
    bool IsRunInProgress() const;
    void ShowProtocolButtons(bool show);
    void FillFilterCombo(bool streamPage);
    void CheckConfigButton();
    void ResetHoverChoice();
    bool IsOnvifProtocolSelected() const;
    void Retranslate();

    // True when the button is not hidden and is checked.
    bool IsPageChecked(PageButton button) const;
    bool IsAutoUpgradeChecked() const { return IsPageChecked(PageButton::AutoUpgrade); }
    bool IsChangeDeviceChecked() const { return IsPageChecked(PageButton::ChangeDevice); }
    bool IsChangePasswordChecked() const { return IsPageChecked(PageButton::ChangePassword); }
    bool IsDeveloperPageChecked() const { return IsPageChecked(PageButton::DeveloperPage); }
    bool IsExportExcelChecked() const { return IsPageChecked(PageButton::ExportExcel); }
    bool IsHoverChecked() const { return IsPageChecked(PageButton::Hover); }
    bool IsExtranetSearchChecked() const { return IsPageChecked(PageButton::ExtranetSearch); }
    bool IsInitialDeviceChecked() const { return IsPageChecked(PageButton::InitialDevice); }
    bool IsOSDConfigChecked() const { return IsPageChecked(PageButton::OSDConfig); }
    bool IsRebootDeviceChecked() const { return IsPageChecked(PageButton::RebootDevice); }
    bool IsRecoveryDeviceChecked() const { return IsPageChecked(PageButton::RecoveryDevice); }
    bool IsStreamConfigChecked() const { return IsPageChecked(PageButton::StreamConfig); }

    // The filter type for the pages: the filter box index + 1, remapped by the checked
    // button and the company.
    int GetFilterType() const;
    QString FilterText() const;
    int ProtocolIndex() const;
    // The checked page button that is not hidden; Hover for the hover button; -1 as
    // PageButton when none.
    int CheckedButton() const;

    PageTabButton* Button(PageButton button) const;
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
    void SearchRequest();
    void UpgradeRequest();
    void ConfigRequest();
    void DeviceInfoRequest();
    void ImportExportRequest();
    void ChangePasswordRequest();
    void ExportExcelRequest();
    void ExtranetSearchRequest();
    void StreamConfigRequest();
    void OSDConfigRequest();
    void FilterIndexChangedRequest();
    void FilterTextChangedRequest();
    void ProtocolIndexChangedRequest();
    void RecoveryDeviceRequest();
    void InitialDeviceRequest();
    void RebootDeviceRequest();
    void ChangeDeviceRequest();
    void DeveloperPageRequest();
    void AutoUpgradePageRequest();
    void OnClickHoverFirstRequest();
    void OnClickHoverSecondRequest();
    void OnClickHoverThirdRequest();
    void HideProtocolBtn(bool hide);

public slots:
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

    PageTabButton* buttons_[kPageButtonCount] = {};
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
};
