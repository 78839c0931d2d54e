#pragma once
// The push-upgrade page: one firmware pack for every checked device, each of which then
// carries its whole upgrade through by itself (activation when it is not activated yet,
// upload, the search until it answers again, factory reset). The page loads the pack once
// per run and every device's upload sends that copy; the page comes back when the last
// device of the run has ended its chain.
//
// Threads: GUI thread, except OnTaskFinished (as the base).

#include "batch/batchpage.h"

#include <QFrame>

#include <memory>

class CheckBoxTableView;
class LineEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class UpgradePackLoad;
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
    AutoUpgrade(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~AutoUpgrade() override;

    static BatchPageTraits PageTraits(const PageDescription& description, const BrandProfile& brand);

    const Ui_AutoUpgrade& Form() const { return ui; }

    // The pack of the current (or last) run; null before the first.
    std::shared_ptr<const DeviceFirmwarePack> FirmwarePack() const;
    // The pack of a push the user asked for is being read; the run starts once it is in.
    bool ReadingPack() const { return packLoad_ != nullptr; }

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
    // The rest of the upgrade click, once its pack is in.
    void StartUpgrade(const std::shared_ptr<UpgradePackParser>& pack, const QString& path);
    // While the pack is read the page's actions and the tool bar wait, and the upgrade
    // button says so.
    void ShowReadingPack(bool reading);

    Ui_AutoUpgrade ui;
    // The pack of the current run, handed to each device's upload with the device.
    std::shared_ptr<UpgradePackParser> pack_;
    std::unique_ptr<UpgradePackLoad> packLoad_;
    std::shared_ptr<void> readingHold_; // the page's actions and the tool bar, while the pack is read
};
