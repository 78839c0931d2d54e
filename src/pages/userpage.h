#pragma once
// The panel's password page: the new password typed twice, the device's account rules,
// and the change over TQNet's user list or over the HTTP interface.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

struct BrandProfile;
class LineEdit;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class ZQDevice;

class Ui_User {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QFormLayout* formLayout = nullptr;
    QLabel* m_pLabNewPwd = nullptr;
    LineEdit* m_pEdtNewPwd = nullptr;
    QLabel* m_pLabConfirmPwd = nullptr;
    LineEdit* m_pEdtConfirmPwd = nullptr;

    void setupUi(QWidget* page);
};

class User : public QWidget {
    Q_OBJECT
public:
    explicit User(const BrandProfile& brand, QWidget* parent = nullptr);
    ~User() override;

    // 80 a field empty, 81 the two differ, 79 valid.
    int ValidateInput() const;
    // The device's account rules (the brands that have them; 79 for the others): 79, 202
    // when the rules cannot be read, 250 to 258 the rule the password breaks.
    int CheckAccountRules() const;
    int CheckParam() const;
    // The change; on success the session ends and the new password is kept.
    bool ChangePassword();
    QString GetNewPassword() const { return lastNewPassword_; }
    void ClearInput();

    // The user-list query's callbacks (TQNet's conventions; the receiver is the page).
    static void OnQueryParamHead(const void* head, void* page);
    static void OnQueryParamUser(const void* record, void* page);

    const Ui_User& Form() const { return *ui; }
    // The user list of the last change over TQNet, as written back, and its header.
    const QList<QByteArray>& UserRecords() const { return records_; }
    const QByteArray& UserListHead() const { return head_; }

    ZQDevice* device = nullptr; // the login page's session, not owned

protected:
    void customEvent(QEvent* event) override;

private:
    void Retranslate();

    Ui_User* ui;
    const BrandProfile& brand_;
    QString lastNewPassword_;
    QList<QByteArray> records_;
    QByteArray head_;
};
