#pragma once
// The push-upgrade page: one firmware pack for every checked device, each of which then
// carries its whole upgrade through by itself (activation when it is not activated yet,
// upload, the search until it answers again, factory reset). The page loads the pack once
// per run and every device's upload sends that copy; the page comes back when the last
// device of the run has ended its chain.
//
// Threads: GUI thread, except FirmwarePack (any thread) and OnTaskFinished (as the base).

#include "pages/batchpage.h"

#include <QFrame>
#include <QMutex>

#include <memory>

class CheckBoxTableView;
class LineEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class UpgradePackParser;

// The page's form.
class Ui_AutoUpgrade {
public:
    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* m_pFrameCtrl = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabelFilePath = nullptr;
    QLineEdit* m_pEditFilePath = nullptr;
    QPushButton* m_pBtnOpen = nullptr;
    QLabel* m_pLabelUserName = nullptr;
    QLineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPassWord = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QPushButton* m_pBtnUpgrade = nullptr;

    void setupUi(QFrame* page);
};

class AutoUpgrade : public BatchPage {
    Q_OBJECT
public:
    explicit AutoUpgrade(const PageDescription& description, QWidget* parent = nullptr);
    ~AutoUpgrade() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    const Ui_AutoUpgrade& Form() const { return ui; }

    // DevicePage: the pack of the current run (any thread).
    std::shared_ptr<const DeviceFirmwarePack> FirmwarePack() const override;

    // Reloads the table; every device ends unchecked on this page.
    void RefreshDeviceList() override;

public slots:
    void OnClickOpenFile();
    void OnClickUpgrade();

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;

private:
    void InitWidgets();

    Ui_AutoUpgrade ui;
    // The pack of the current run; devices take their own reference when they send it.
    mutable QMutex packMutex_;
    std::shared_ptr<UpgradePackParser> pack_;
};
