#pragma once
// The LAN search page.
// Until the page is built it is an empty frame that keeps what the main window hands it.

#include <QFrame>
#include <QString>

class ToolBarFrame;
class UpgradeFrame;
class DeviceInfoFrame;
class ImportExportFrame;
class ChangePassword;
class ExportExcel;
class StreamConfigFrame;
class OSDConfig;
class RecoveryDevice;
class InitialDevice;
class RebootDevice;
class ChangeDevice;
class DeveloperPage;
class AutoUpgrade;
class DeviceInfo;

class SearchFrame : public QFrame {
    Q_OBJECT
public:
    explicit SearchFrame(QWidget* parent = nullptr) : QFrame(parent)
    {
        setObjectName(QStringLiteral("SearchFrame"));
    }

    void SetToolBar(ToolBarFrame* toolBar) { m_pToolBar = toolBar; }
    void SetFilterKeyColumn(int filterType) { filterType_ = filterType; }
    void SetFilterText(const QString& text) { filterText_ = text; }
    int FilterType() const { return filterType_; }
    QString FilterText() const { return filterText_; }
    // The pages that reload their tables when the search replaces the device list.
    void SetFrames(UpgradeFrame*, DeviceInfoFrame*, ImportExportFrame*, ChangePassword*, ExportExcel*,
                   StreamConfigFrame*, OSDConfig*, RecoveryDevice*, InitialDevice*, RebootDevice*, ChangeDevice*,
                   DeveloperPage*, AutoUpgrade*)
    {
    }
    // Starts the LAN search channels of the brand; results arrive asynchronously.
    void StartSearch() {}
    void SetProtocolView(int index) { protocolView_ = index; }
    int ProtocolView() const { return protocolView_; }
    DeviceInfo* GetCurrentDevice() const { return nullptr; }
    void GetLoginInput(QString& user, QString& password) const
    {
        user.clear();
        password.clear();
    }

signals:
    void SearchFrameDoubleClick();

private:
    int protocolView_ = 0;

protected:
    ToolBarFrame* m_pToolBar = nullptr;
    int filterType_ = 0;
    QString filterText_;
};
