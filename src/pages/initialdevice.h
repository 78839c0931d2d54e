#pragma once
// The activation page: devices the search found not yet activated get their first
// password (and how the cameras behind a recorder get theirs) through the multi-device
// activation of the SDK wrapper.

#include "batch/batchpage.h"

class CheckBoxTableView;
class LineEdit;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The page's form.
class Ui_InitialDevice {
public:
    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* frame = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLableUserName = nullptr;
    QLineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPwd = nullptr;
    LineEdit* m_pEditPwd = nullptr;
    QLabel* m_pLabelConfirmPwd = nullptr;
    LineEdit* m_pEditConfirmPwd = nullptr;
    QLabel* m_pLabelSyncIPCPwd = nullptr;
    LineEdit* m_pEditSyncIPCPwd = nullptr;
    QLabel* m_pLabelSetMode = nullptr;
    QComboBox* m_pComSetMode = nullptr;
    QPushButton* m_pBtnInitialized = nullptr;

    void setupUi(QFrame* page);
};

class InitialDevice : public BatchPage {
    Q_OBJECT
public:
    InitialDevice(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~InitialDevice() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    const Ui_InitialDevice& Form() const { return ui; }

    // A device that has answered since the search that it waits for its first password
    // (reset on the login page, say) is listed as it comes to the front; the rows listed
    // stay, with their outcomes.
    void PageShown() override;

public slots:
    void OnClickInitialized();
    // Mode item 0 passes the device's password on to its cameras: no camera password then.
    void OnInitialModeChanged();

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;
    void customEvent(QEvent* event) override;

private:
    void InitWidgets();

    Ui_InitialDevice ui;
};
