#pragma once
// The factory-reset page: the checked devices restore their factory settings, as chosen
// in the default-selection dialog (setting groups, HTTP items or a factory-default type,
// by brand, protocol and the page's device-type box); one brand also reboots from here.

#include "batch/batchpage.h"

#include "core/brandprofile.h"

class CheckBoxTableView;
class DefaultSelection;
class LineEdit;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The page's form.
class Ui_RecoveryDevice {
public:
    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* frame = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* m_pLabelUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QComboBox* m_pComType = nullptr;
    QPushButton* m_pBtnReboot = nullptr;
    QLabel* m_pLabelDevType = nullptr;
    QComboBox* m_pComDevType = nullptr;
    QPushButton* m_pBtnRecover = nullptr;

    void setupUi(QFrame* page);
};

class RecoveryDevice : public BatchPage {
    Q_OBJECT
public:
    RecoveryDevice(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~RecoveryDevice() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    // The reset mode of a click: 0 setting groups, 1 HTTP items, 2 a factory-default type
    // (the device-type box's second item).
    static int ResetModeFor(const BrandProfile::Maintenance& brand, int curProtocol, int deviceTypeItem);

    const Ui_RecoveryDevice& Form() const { return ui; }

public slots:
    void OnClickRecovery();
    void OnClickReboot();

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;

private:
    void InitWidgets();
    // Asks for the choices of a reset mode: what hands them to a device, or nothing when the
    // user cancelled or chose nothing.
    std::function<void(OperationInput&)> AskForChoices(int mode);

    Ui_RecoveryDevice ui;
};
