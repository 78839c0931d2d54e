#pragma once
// The LAN search page: runs the LAN search (the brand's channels of the SDK's searches),
// publishes what it found as the LAN device list, shows it in a normal or an ONVIF table,
// and lets the user change the network settings of one device or of every checked device.
//
// Threads: the page lives on the GUI thread. The search callbacks run on SDK threads; they
// build device objects there, keep the result list under the page mutex and hand the
// publishing to the GUI thread as an event. Each search has a generation: replies and end
// marks of an earlier search's channels are dropped.

#include "device/devicehooks.h"
#include "widgets/toolpage.h"

#include "SearchDevRsp.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CheckBoxTableModel;
class CheckBoxTableView;
class QGridLayout;
class QHBoxLayout;
class QModelIndex;
class ToolBarFrame;
class DeviceInfo;
class Ui_SearchFrame;
struct SearchChannelContext;
struct SearchPageAnchor;

// Event types of the page.
enum SearchPageEvent {
    EventDeviceListChanged = 1002, // a search's results are ready to be published
    EventSearchTaskDone = 1003,    // the last device of a modify or query run reported
};

class SearchFrame : public QFrame, public DevicePage, public ToolPage {
    Q_OBJECT
public:
    explicit SearchFrame(QWidget* parent = nullptr);
    SearchFrame(const PageDescription& description, QWidget* parent) : SearchFrame(parent) {}
    ~SearchFrame() override;

    QWidget* Widget() override { return this; }
    void SetToolBar(ToolBarFrame* toolBar) override { m_pToolBar = toolBar; }
    // The pages that reload their tables when the search replaces the device list, in the
    // order they are refreshed. A page destroyed since is skipped.
    void SetRefreshPages(const std::vector<ToolPage*>& pages);

    void SetFilterKeyColumn(int filterType) override;
    void SetFilterText(const QString& text) override;
    // The filter column last given (before the brand's remapping) and the filter text.
    int FilterType() const;
    QString FilterText() const { return filterText_; }

    // Starts a new search: stops the open channels, retires the previous LAN devices,
    // opens the brand's channels. GUI thread.
    void StartSearch();
    void SetProtocolView(int view);
    int ProtocolView() const { return protocolView_; }
    DeviceInfo* GetCurrentDevice() const;
    void GetLoginInput(QString& user, QString& password) const;

    // A device reports (any thread): the row is refreshed on the GUI thread, the device
    // leaves the pending list, and the last one brings the page back (event 1003).
    void OnTaskFinished(DeviceInfo* device, bool wholeRow) override;

    void SetControlsEnabled(bool enable);
    void SetEditPanelVisible(bool show);
    void Retranslate();
    void InitWidgets();

    // SDK callbacks. user is the channel the search handed the SDK.
    static void OnMultiSearchReply(const char* text, void* user);
    static std::int32_t OnSdkSearchRecord(const SearchDevRsp* record, void* user);
    // One found device (record) or one end-of-search mark (null) of a channel of the
    // search with the given generation; source 1 multi-device reply, 0 SDK record.
    void AddSearchResult(const SearchDevRsp* record, int source, std::uint64_t generation);
    // Publishes the result list: sorted, to the LAN device list and the active table.
    // GUI thread.
    void UpdateDeviceList();

    // For tests and the main window's helpers.
    Ui_SearchFrame* Form() const { return ui_.get(); }
    CheckBoxTableModel* NormalModel() const { return normalModel_; }
    CheckBoxTableModel* OnvifModel() const { return onvifModel_; }
    CheckBoxTableModel* ActiveModel() const { return activeModel_; }
    CheckBoxTableView* ActiveView() const { return activeView_; }
    QList<DeviceInfo*> ResultList() const;
    std::uint64_t Generation() const;
    bool EditPanelVisible() const { return editPanelShown_; }
    bool AllCheckedMode() const { return allChecked_; }
    // 1 wide, 0 narrow, -1 none yet.
    int PanelArrangement() const { return arrangement_; }
    // The address after the given one when addresses are counted up for checked devices:
    // the last octet plus one, carrying into the octets before it (192.168.1.255 is
    // followed by 192.168.2.0); empty for a text that is not a dotted quad or for
    // 255.255.255.255.
    static QString NextAddress(const QString& ip);
    // The web page of a device: "http://ip:webPort", or "https://ip:443" when https;
    // an invalid URL when the address is not a dotted quad or the port not 1-65535.
    static QUrl DeviceWebUrl(const QString& ip, int webPort, bool https);

signals:
    void SearchFrameDoubleClick();

protected:
    void customEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onClickTableView(const QModelIndex& index);
    void onHeadCheckChanged(Qt::CheckState state);
    void OnBtnModifyClicked();
    void OnNetModeChanged(int nIndex);
    void OnDoubleClickTableView(const QModelIndex& index);
    void on_m_pBtnQuery_clicked();

private:
    struct RefreshPage {
        ToolPage* page;
        QPointer<QWidget> alive;
    };
    void RefreshRegisteredPages();
    void StopChannels(bool includeOnvif);
    void OpenChannel(int kind, std::uint64_t generation);
    void PublishAndRefresh(std::uint64_t generation);
    QList<DeviceInfo*> WorkList() const;
    void QueueWork(const QList<DeviceInfo*>& devices);
    void FillPanelFromDevice(DeviceInfo* device);
    void ApplyArrangement(bool wide);
    bool UsesDns() const;
    void RowRefresh(DeviceInfo* device, bool wholeRow);

    std::unique_ptr<Ui_SearchFrame> ui_;
    CheckBoxTableModel* normalModel_ = nullptr;
    CheckBoxTableModel* onvifModel_ = nullptr;
    CheckBoxTableModel* activeModel_ = nullptr;
    CheckBoxTableView* activeView_ = nullptr;
    bool editPanelShown_ = true;
    bool allChecked_ = false;
    int protocolView_ = 0;
    QString filterText_;
    int arrangement_ = -1;
    QHBoxLayout* userRow_ = nullptr;
    QGridLayout* userGrid_ = nullptr;
    QHBoxLayout* devRow_ = nullptr;
    QGridLayout* devGrid_ = nullptr;
    std::vector<RefreshPage> refreshPages_;

    // ---- Search state ----
    // The page mutex: guards the result list, the pending list and the search state
    // below. A standard mutex, so that the thread checker sees it.
    mutable std::mutex mutex_;
    QList<DeviceInfo*> results_;
    QSet<DeviceInfo*> published_;        // results already handed to the LAN list
    QList<DeviceInfo*> replacedPublished_; // published devices a later reply replaced
    std::uint64_t generation_ = 0;
    bool endMarkFlag_ = false;
    bool onvifView_ = false;  // of the running search
    int searchCompany_ = 0;   // of the running search
    int searchProtocol_ = 0;  // of the running search
    QList<DeviceInfo*> pending_;
    // Open channels: the SDK handle and the context handed to the SDK as user pointer.
    // GUI thread only. A context is freed by its end-mark callback, or by the page after
    // a stop that succeeded or a start that was refused.
    std::int32_t multiHandle_[2] = {0, 0};
    SearchChannelContext* multiContext_[2] = {nullptr, nullptr};
    std::int32_t onvifHandle_ = 0;
    SearchChannelContext* onvifContext_ = nullptr;
    std::shared_ptr<SearchPageAnchor> anchor_;

protected:
    ToolBarFrame* m_pToolBar = nullptr;
};
