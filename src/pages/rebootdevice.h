/*
 * Joins a form class, whose pointers are all null until setupUi creates the widgets, to a
 * BatchPage subclass that holds one such form by value. Form() hands out a const form: callers
 * can't replace a widget pointer, but can still change the widget behind it.
 */
#pragma once
// The reboot page: the checked devices are rebooted as a batch.

#include "batch/batchpage.h"

class CheckBoxTableView;
class LineEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The page's form.
class Ui_RebootDevice {
public:
    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* m_pFrameCtrl = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabelUser = nullptr;
    QLineEdit* m_pEditUser = nullptr;
    QLabel* m_pLablePwd = nullptr;
    LineEdit* m_pEditPwd = nullptr;
    QPushButton* m_pBtnReboot = nullptr;

    void setupUi(QFrame* page);
};

class RebootDevice : public BatchPage {
    Q_OBJECT
public:
    RebootDevice(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~RebootDevice() override;

    // Static, so the traits can be worked out before a page object exists.
    static BatchPageTraits PageTraits(const PageDescription& description);

    const Ui_RebootDevice& Form() const { return ui; }

public slots:
    void OnClickReboot();

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;

private:
    void InitWidgets();

    Ui_RebootDevice ui;
};
