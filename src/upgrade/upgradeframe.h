#pragma once
// The manual upgrade page: the user names a firmware pack, checks devices and starts a
// run. The page loads the pack once and hands it with the devices to its UpgradeRun
// (upgraderun.h), which queues them through the upload scheduler (operation 1 on each, a
// limited number at a time) with a verification record each; the verifier decides per
// device whether the new version really runs, shows it on the device's row and writes the
// day's records workbook. The page stays disabled until the verifier has finished the run
// (event 1029); leaving the page ends the checks at once.
//
// Beside the upgrade the page offers three small batch runs on the same table: restore
// default parameters (operation 3), query a version text (operation 10) and match it
// against a typed one (operation 11). These come back as every batch page does.
//
// Threads: GUI thread, except OnTaskFinished (as the base).

#include "batch/batchpage.h"
#include "upgrade/upgraderesultchecker.h"

#include <QFrame>

#include <functional>
#include <memory>

class UpgradePackLoad;
class UpgradePackParser;

class CheckBoxTableView;
class LineEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QVBoxLayout;
class UpgradeRun;

// The page's form.
class Ui_UpgradeFrame {
public:
    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* UpgradeFrameBottom = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabelFile = nullptr;
    QLineEdit* m_pEditFilePath = nullptr;
    QPushButton* m_pBtnOpenFile = nullptr;
    QLabel* m_pLabelUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QLabel* m_pLabelVersion = nullptr;
    LineEdit* m_pEditVersion = nullptr;
    QPushButton* m_pBtnDefault = nullptr;
    QPushButton* m_pBtnMatch = nullptr;
    QPushButton* m_pBtnUpgrade = nullptr;
    QPushButton* m_pBtnQuery = nullptr;

    void setupUi(QFrame* page);
};

// What the pages that name a firmware pack share: the file dialog (answered by the hook of
// UpgradeFrame::SetFileChooser when one is set), and the reading of the pack a run sends.
QString ChoosePackFile(QWidget* parent, const QString& caption, const QString& filter);
// The pack at `path`, read once, off the window's thread: every device of the run sends these
// bytes, whatever the edit or the file holds later. Once it is read, `then` gets it on the
// page's thread; for a path that names no readable pack (a folder among them) it gets null,
// and then the UpgradeFileMissing message (OK and Cancel, information icon, the bordered
// style) is shown. Letting the returned load go calls the read off (`then` is not called).
std::unique_ptr<UpgradePackLoad> LoadPackOrSay(QWidget* parent, const QString& path,
                                               std::function<void(std::shared_ptr<UpgradePackParser>)> then);

class UpgradeFrame : public BatchPage, public UpgradeProgressView {
    Q_OBJECT
public:
    UpgradeFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    // Ends the run still going (its records are failed and saved).
    ~UpgradeFrame() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    // What the file dialog asks (tests answer in place of a person): the chosen path, or
    // empty when cancelled. An empty function restores the dialog.
    using FileChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;
    static void SetFileChooser(FileChooser chooser);

    const Ui_UpgradeFrame& Form() const { return ui; }
    UpgradeRun& Run() const { return *run_; }

    // The kind of the last run the page started.
    enum class RunKind { None, Upgrade, Default, Query, Match };
    RunKind LastRun() const { return runKind_; }
    // The pack of an upgrade the user asked for is being read; the run starts once it is in.
    bool ReadingPack() const { return packLoad_ != nullptr; }

    // UpgradeProgressView: refreshes the device's row (GUI thread).
    void OnUpgradeProgress(DeviceInfo* device, int status) override;

    // ToolPage.
    void StackChanged() override { emit focusout(); }

signals:
    // Every change of the main window's shown page: the verifier stops its checks.
    void focusout();

public slots:
    void OnClickOpenFile();
    void OnClickUpgrade();
    void OnClickDefault();
    void on_m_pBtnQuery_clicked();
    void on_m_pBtnMatch_clicked();
    void onClickTableView(const QModelIndex& index);

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;
    bool ReturnsWhenDevicesDone() const override { return runKind_ != RunKind::Upgrade; }
    // Companies 34 and 11.
    bool ReloadsBySearchSource() const override;
    void customEvent(QEvent* event) override;

private:
    void InitWidgets();
    // An upgrade run is under way: its records are held until the verifier has saved them.
    bool UpgradeRunGoing() const;
    // The rest of the upgrade click, once its pack is in.
    void StartUpgrade(const std::shared_ptr<UpgradePackParser>& pack);
    // While the pack is read the page's actions and the tool bar wait, and the upgrade
    // button says so.
    void ShowReadingPack(bool reading);

    Ui_UpgradeFrame ui;
    RunKind runKind_ = RunKind::None;
    std::unique_ptr<UpgradeRun> run_;
    std::unique_ptr<UpgradePackLoad> packLoad_;
    std::shared_ptr<void> readingHold_; // the page's actions and the tool bar, while the pack is read
};
