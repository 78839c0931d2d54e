#pragma once
// The device-information page: new network settings for the checked devices without a
// login, consecutive addresses from a start address (operation 0); an identity record
// written to them (operation 2); their default parameters (operation 3) and PTZ defaults
// (operation 4); and, on the NTP sub-page that some brands show instead, NTP switched on
// (operation 7).

#include "batch/batchpage.h"
#include "device/identityblock.h"

class CheckBoxTableView;
class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The page's form.
class Ui_DeviceInfoFrame {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* line = nullptr;
    QStackedWidget* m_pStackWidget = nullptr;

    // Sub-page 0: network, identity, defaults.
    QWidget* Page1 = nullptr;
    QPushButton* m_pBtnSearch = nullptr;
    QLabel* m_pLabelUser = nullptr;
    QLineEdit* m_pEditUser = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    QLineEdit* m_pEditPassword = nullptr;
    QLabel* m_pLabelStartIP = nullptr;
    QLineEdit* m_pEditStartIP = nullptr;
    QLabel* m_pLabelMediaPort = nullptr;
    QLineEdit* m_pEditMediaPort = nullptr;
    QLabel* m_pLabelGateway = nullptr;
    QLineEdit* m_pEditGateway = nullptr;
    QLabel* m_pLabelNetmask = nullptr;
    QLineEdit* m_pEditNetmask = nullptr;
    QPushButton* m_pBtnModify = nullptr;
    QLabel* m_pLabelKeyID = nullptr;
    QLineEdit* m_pEditKeyID = nullptr;
    QCheckBox* m_pCheckKeyID = nullptr;
    QLabel* m_pLabelBoardID = nullptr;
    QLineEdit* m_pEditBoardID = nullptr;
    QCheckBox* m_pCheckBoardID = nullptr;
    QLabel* m_pLabelMainBoardName = nullptr;
    QLineEdit* m_pEditMainBoardName = nullptr;
    QCheckBox* m_pCheckMainBoardName = nullptr;
    QLabel* m_pLabelProductType = nullptr;
    QLineEdit* m_pEditProductType = nullptr;
    QCheckBox* m_pCheckProductType = nullptr;
    QLabel* m_pLabelDeviceType = nullptr;
    QLineEdit* m_pEditDeviceType = nullptr;
    QCheckBox* m_pCheckDeviceType = nullptr;
    QLabel* m_pLabelDeviceName = nullptr;
    QLineEdit* m_pEditDeviceName = nullptr;
    QCheckBox* m_pCheckDeviceName = nullptr;
    QLabel* m_pLabelFunctionCode = nullptr;
    QLineEdit* m_pEditFunctionCode = nullptr;
    QCheckBox* m_pCheckFunctionCode = nullptr;
    QLabel* m_pLabelCustomType = nullptr;
    QLineEdit* m_pEditCustomType = nullptr;
    QCheckBox* m_pCheckCustomType = nullptr;
    QPushButton* m_pBtnSet = nullptr;
    QPushButton* m_pBtnDefault = nullptr;
    QPushButton* m_pBtnPTZDefault = nullptr;

    // Sub-page 1: NTP.
    QWidget* page = nullptr;
    QPushButton* m_pBtnSearch_2 = nullptr;
    QLabel* m_pLabelUser_2 = nullptr;
    QLineEdit* m_pEditUser_2 = nullptr;
    QLabel* m_pLabelPassword_2 = nullptr;
    QLineEdit* m_pEditPassword_2 = nullptr;
    QPushButton* m_pBtnEnableNTP = nullptr;

    void setupUi(QFrame* frame);
};

class DeviceInfoFrame : public BatchPage {
    Q_OBJECT
public:
    DeviceInfoFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~DeviceInfoFrame() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    // The address after ip: the strict dotted quad plus one, carrying into the higher
    // parts (x.y.z.255 is followed by x.y.(z+1).0); empty when ip is not an address or is
    // 255.255.255.255.
    static QString NextIpAddress(const QString& ip);
    // The address a modify run gives a device, from ip on with the subnet mask typed on the
    // page: the first address (ip itself included) that is neither the network nor the
    // broadcast address of its subnet (a mask that leaves fewer than two host bits has
    // neither); empty when there is none or ip is not an address. The first device of a run
    // takes it from the start address, each further one from the address after the one
    // before (NextHostAddress): one rule for all.
    static QString HostAddressFrom(const QString& ip, const QString& mask);
    static QString NextHostAddress(const QString& ip, const QString& mask);

    const Ui_DeviceInfoFrame& Form() const { return ui; }
    // The record the last press of the set button built.
    const IdentityBlock& Block() const { return block_; }

    void RefreshDeviceList() override;

public slots:
    void onClickTableView(const QModelIndex& index);
    void on_m_pBtnSearch_clicked();
    void on_m_pBtnModify_clicked();
    void on_m_pBtnSet_clicked();
    void on_m_pBtnDefault_clicked();
    void on_m_pBtnPTZDefault_clicked();
    void on_m_pBtnEnableNTP_clicked();
    void on_m_pBtnSearch_2_clicked();

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;

private:
    void InitWidgets();
    // The identity form's checks, in order; false once one has refused (message shown).
    bool CheckIdentityForm();
    void BuildIdentityBlock();
    // A refusal of the page: the message, then the focus on the field (when given).
    void Refuse(int textId, QWidget* focus = nullptr);
    // Whether every device of the run can hold a native session, which the identity write,
    // the default parameters, the PTZ default and NTP open whatever the protocol (their
    // records exist only in the native protocol); when one cannot, the run is refused with the protocol text.
    bool RunCanHoldNativeSessions();
    // Queues one of the page's native-only operations (default parameters, PTZ default, NTP)
    // over the checked devices with the given credentials; the run is first refused when a
    // device cannot hold a native session.
    void RunOperation(const QString& user, const QString& password, void (*starter)(DeviceInfo*));

    Ui_DeviceInfoFrame ui;
    IdentityBlock block_;
};
