#pragma once
// The login page's configuration panel: three page buttons (reboot, password, defaults)
// over a stack of the three pages, a status line and a set button that runs the current
// page's action on the login page's session. An action (and the defaults page's range query
// at the login) is a job of the session on the worker pool: the panel is disabled while it
// runs and shows its outcome when it comes back, so no device holds the window up. The
// panel is enabled only while the session is logged in and no action runs.

#include "core/textids.h"

#include <QWidget>

#include <functional>

struct BrandProfile;
class Default;
class QButtonGroup;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;
class User;
class ZQDevice;

// The language text numbers the panel's checks and actions return and show.
enum PanelText : int {
    PanelCheckOk = TextId::InputValid,
};

class Ui_Reboot {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* m_pBtnReboot = nullptr;

    void setupUi(QWidget* page);
};

// The panel's first page: one button that reboots the device.
class Reboot : public QWidget {
    Q_OBJECT
public:
    explicit Reboot(QWidget* parent = nullptr);
    ~Reboot() override;

    int CheckParam() const { return PanelCheckOk; }
    // Reboots over TQNet's remote command or over the HTTP interface with the proof of the
    // session's password, as a job of the session; done gets true when the device took it
    // (on the GUI thread, while the page exists and the session is the same).
    void RebootDevice(std::function<void(bool)> done);

    const Ui_Reboot& Form() const { return *ui; }

    ZQDevice* device = nullptr; // the login page's session, not owned

signals:
    void onReboot();

public slots:
    void OnClickReboot();

protected:
    void customEvent(QEvent* event) override;

private:
    void Retranslate();

    Ui_Reboot* ui;
};

class Ui_DeviceConfig {
public:
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QPushButton* m_pBtnReboot = nullptr;
    QPushButton* m_pBtnModifyUser = nullptr;
    QPushButton* m_pBtnDefault = nullptr;
    QButtonGroup* buttonGroup = nullptr;
    QFrame* line = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* page = nullptr;
    QWidget* page_2 = nullptr;
    QFrame* line_2 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabInfo = nullptr;
    QPushButton* m_pBtnSet = nullptr;

    void setupUi(QWidget* panel);
};

class DeviceConfig : public QWidget {
    Q_OBJECT
public:
    explicit DeviceConfig(const BrandProfile& brand, QWidget* parent = nullptr);
    ~DeviceConfig() override;

    // Shows the session's state in the status line; enables the panel at 101 (and fills
    // the defaults page for the device), disables it otherwise.
    void UpdateState();
    void ClearStatus();
    void ResetStatusText();
    void DisablePage();
    // Hands the login page's session to the panel and its three pages.
    void SetDevice(ZQDevice* session);

    Reboot* RebootPage() const { return reboot_; }
    User* UserPage() const { return user_; }
    Default* DefaultPage() const { return default_; }
    // Whether an action (or the range query of the login) of the current session runs.
    bool Busy() const;
    const Ui_DeviceConfig& Form() const { return *ui; }

    ZQDevice* device = nullptr; // the login page's session, not owned

signals:
    void SendNewPwd(QString password);
    void ForceCloseDevice();

public slots:
    void OnRebootPage();
    void OnUserPage();
    void OnDefaultPage();
    void OnSet();

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreatePages();
    void Retranslate();
    void ShowStatus(int textId);
    void ShowDone(int textId);
    // An action starts: the panel is disabled until EndAction.
    void BeginAction();
    // The action's outcome has come back: the panel is enabled again while logged in.
    void EndAction();
    // The outcome of a password change, of the session's rules' text number (79: taken).
    void PasswordChanged(int rules, bool ok);
    void ResetDone(bool ok);

    Ui_DeviceConfig* ui;
    const BrandProfile& brand_;
    int pageIndex_ = 0;
    Default* default_ = nullptr;
    Reboot* reboot_ = nullptr;
    User* user_ = nullptr;
    QString lastNewPassword_;
    bool busy_ = false;
    int busySerial_ = 0; // the session the running action belongs to
};
