#pragma once
// The single-device login page: the device's address, port, user name and password, the
// login button, and below them the configuration panel that works on the logged-in
// device. The page also guards the device's first login: a probe of the device's
// first-login state, and the first-login dialog that sends the device its first password.
// While a login runs (from the click until the session's outcome) the row is held.

#include "device/firstlogin.h"
#include "device/zqdevice.h"
#include "widgets/basedialog.h"
#include "widgets/toolpage.h"

#include <QFrame>
#include <QString>

#include <atomic>
#include <memory>

struct BrandProfile;
class DeviceConfig;
class LineEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class User;

// The first-login dialog's content: the (default) user name, the new password and its
// confirmation. It keeps the password only when both agree.
class InitPwdBox : public BaseDialogFrame {
    Q_OBJECT
public:
    explicit InitPwdBox(QWidget* parent = nullptr);

    QString GetPassword() const { return password_; }

    QLabel* userLabel = nullptr;
    QLabel* passwordLabel = nullptr;
    QLabel* confirmLabel = nullptr;
    QLineEdit* userEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* confirmEdit = nullptr;
    QPushButton* okButton = nullptr;

signals:
    void InputOk();

public slots:
    void CheckInput();
    void OnClickOk();

private:
    void InitLayout();

    QString password_;
};

class Ui_LoginFrame {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QFrame* line = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabIP = nullptr;
    QLineEdit* m_pEdtIP = nullptr;
    QLabel* m_pLabPort = nullptr;
    QLineEdit* m_pEdtPort = nullptr;
    QLabel* m_pLabUser = nullptr;
    QLineEdit* m_pEdtUsr = nullptr;
    QLabel* m_pLabPwd = nullptr;
    LineEdit* m_pEdtPwd = nullptr;
    QPushButton* m_pBtnLogin = nullptr;
    QFrame* line_2 = nullptr;
    DeviceConfig* widget = nullptr;

    void setupUi(QFrame* page, const BrandProfile& brand);
};

class LoginFrame : public QFrame, public ToolPage {
    Q_OBJECT
public:
    LoginFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent);
    ~LoginFrame() override;

    // ToolPage
    QWidget* Widget() override { return this; }
    void SetToolBar(ToolBarFrame* toolBar) override { toolBar_ = toolBar; }
    void SetFilterKeyColumn(int) override {}
    void SetFilterText(const QString&) override {}
    // The main window switched to this page.
    void PageShown() override { emit IsLoginFrame(); }
    void OpenDevice(DeviceInfo* device, const QString& user, const QString& password) override;

    // The device chosen on the search page: its address and port; another address than
    // the last one ends the session.
    void SetDevice(const DeviceInfo& device);
    void SetUserPassword(const QString& user, const QString& password);

    const Ui_LoginFrame& Form() const { return ui; }
    DeviceConfig* Panel() const { return ui.widget; }
    ZQDevice& Session() { return device_; }
    QTimer* ReloginTimer() const { return reloginTimer_; }
    QTimer* WaitTimer() const { return waitTimer_; }
    int SavePasswordHandle() const { return savePasswordHandle_; }
    // Whether a probe is still waiting for its result.
    bool PendingProbe() const { return probeCancel_ != nullptr; }

signals:
    void IsLoginFrame();

public slots:
    void on_m_pBtnLogin_clicked();
    void FirstLoginDevice();
    void reply_cgi(const FirstLoginProbeResult& result);
    void ClearUserPassword();
    void ReceiveNewPwd(QString newpwd);
    void Relogin();
    void StartTimer();
    void StopTimer();

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Retranslate();
    int PortFromEdit() const;
    // Holds the row (edits and button) while the session's login runs, and gives it back
    // when it has ended; the button stays disabled while a timer holds it.
    void FollowLogin();
    // Hands what the device said of its activation to the listed devices at its address.
    void NoteActivation();

    Ui_LoginFrame ui;
    const BrandProfile& brand_;
    ZQDevice device_;
    User* userPage_ = nullptr;
    int savePasswordHandle_ = 0;
    QString lastIp_;
    QTimer* reloginTimer_ = nullptr;
    QTimer* waitTimer_ = nullptr;
    ToolBarFrame* toolBar_ = nullptr;
    bool rowHeld_ = false;
    // The probe in flight, if any (at most one: a new one ends the one before): the flag
    // that ends it, and the address and port it was made for.
    std::shared_ptr<std::atomic<bool>> probeCancel_;
    QString probeHost_;
    int probePort_ = 0;
};
