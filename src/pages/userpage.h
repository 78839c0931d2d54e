#pragma once
// The panel's password page: the new password typed twice, the device's account rules,
// and the change over TQNet's user list or over the HTTP interface.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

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
    // The change of the typed password, as one job of the session: first the device's
    // account rules (the brands that have them; 79 for the others, else 202 when the rules
    // cannot be read, 250 to 258 the rule the password breaks, and nothing is sent), then
    // the change itself. done(rules, changed) runs on the GUI thread while the page exists
    // and the session is the same; a change that went through has ended the session and
    // kept the new password (GetNewPassword) by then.
    void ChangePassword(std::function<void(int rules, bool changed)> done);
    QString GetNewPassword() const { return lastNewPassword_; }
    void ClearInput();

    // The user list of a change over TQNet, as the query hands it over and the change
    // writes it back.
    struct UserList {
        QByteArray head;
        QList<QByteArray> records;
    };
    // The user-list query's callbacks (TQNet's conventions; the receiver is a UserList).
    static void OnQueryParamHead(const void* head, void* list);
    static void OnQueryParamUser(const void* record, void* list);

    const Ui_User& Form() const { return *ui; }
    // The header of the user list of the last change over TQNet.
    const QByteArray& UserListHead() const { return userList_.head; }

    ZQDevice* device = nullptr; // the login page's session, not owned

protected:
    void customEvent(QEvent* event) override;

private:
    void Retranslate();

    Ui_User* ui;
    const BrandProfile& brand_;
    QString lastNewPassword_;
    UserList userList_;
};
