#pragma once
// The password page: the checked devices take a new administrator password, over the
// native protocol or the HTTP interface (with the device's account rules).

#include "batch/batchpage.h"

class CheckBoxTableView;
class LineEdit;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The page's form.
class Ui_ChangePassword {
public:
    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* UpgradeFrameBottom = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabelUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QLabel* m_pLabelNewPWD = nullptr;
    LineEdit* m_pEditNewPWD = nullptr;
    QLabel* m_pLabelConfirmPWD = nullptr;
    LineEdit* m_pEditConfirmPWD = nullptr;
    QPushButton* m_pBtnModify = nullptr;

    void setupUi(QFrame* page);
};

class ChangePassword : public BatchPage {
    Q_OBJECT
public:
    ChangePassword(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~ChangePassword() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    const Ui_ChangePassword& Form() const { return ui; }

    // The base's reload, with no row left checked.
    void RefreshDeviceList() override;

public slots:
    void OnClickModify();

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;

private:
    void InitWidgets();

    Ui_ChangePassword ui;
};
