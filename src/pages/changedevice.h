#pragma once
// The name and type page: writes a new device name and/or device type into the checked
// devices. Two check boxes choose which of the two values is written.

#include "batch/batchpage.h"

class CheckBoxTableView;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The page's form.
class Ui_ChangeDevice {
public:
    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* m_pFrameCtrl = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLableUserName = nullptr;
    QLineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLablePassWord = nullptr;
    QLineEdit* m_pEditPassWord = nullptr;
    QCheckBox* m_pCheckDeviceName = nullptr;
    QLineEdit* m_pEditDeviceName = nullptr;
    QCheckBox* m_pCheckDeviceType = nullptr;
    QLineEdit* m_pEditDeviceType = nullptr;
    QPushButton* m_pBtnChange = nullptr;

    void setupUi(QFrame* page);
};

class ChangeDevice : public BatchPage {
    Q_OBJECT
public:
    ChangeDevice(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~ChangeDevice() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    const Ui_ChangeDevice& Form() const { return ui; }

    // The longest name and type the edits keep: what a device's identity fields hold.
    static constexpr int kMaxIdentityChars = 31;

    // The pattern's, and a device that took the run's name and type shows them in its row
    // at once (its search record holds them, as the next search would find them).
    void OnTaskFinished(DeviceInfo* device, const DeviceReport& report) override;

public slots:
    void OnClickChange();

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;

private:
    Ui_ChangeDevice ui;
    // What the current run writes (empty: left alone); set before its tasks are queued.
    QString runName_;
    QString runType_;
};
