#pragma once
// The stream and clock page: reads the settings of one video stream (main, sub or mobile) of
// the checked single-channel devices into the table (Query), copies a reference device's
// settings to every checked device (Set), and sets the devices' clocks to the computer's
// date, time and time zone (Set time). The page has no fields of its own for stream values:
// a set writes values read before.
//
// The reference values: over the native protocol, those of the first checked device as the
// set starts; over the HTTP interface, those of the device that reported last (any report,
// any thread), guarded by the page's reference mutex.

#include "batch/batchpage.h"

#include <mutex>

class CheckBoxTableView;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class Ui_StreamConfigFrame {
public:
    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* StreamConfigFrameButton = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabUserName = nullptr;
    QLineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabPassword = nullptr;
    QLineEdit* m_pEditPassword = nullptr;
    QComboBox* m_pStreamComBox = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    QPushButton* m_pBtnSet = nullptr;
    QPushButton* m_pBtnSetTime = nullptr;

    void setupUi(QFrame* page);
};

// The values a stream set copies into every device.
struct StreamReference {
    int streamIndex = -1;
    QString frameRateText;
    QString codecText;
    QString resolutionText;
    int bitrateIndex = 0;
    int bitrate = 0;
    int customBitrate = 0;
    int customBitrateMode = 0;
};

class StreamConfigFrame : public BatchPage {
    Q_OBJECT
public:
    StreamConfigFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~StreamConfigFrame() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    const Ui_StreamConfigFrame& Form() const { return ui; }
    StreamReference Reference() const;
    // The device type of the row clicked last.
    QString ClickedType() const { return clickedType_; }

    // Over the HTTP interface every report makes the device's values the reference.
    void OnTaskFinished(DeviceInfo* device, const DeviceReport& report) override;

public slots:
    void OnClickQuery();
    void OnClickSet();
    void on_m_pBtnSetTime_clicked();
    // The IP column opens the device's web page; any other column but the check box puts
    // the devices of the clicked device's type right behind it at the top.
    void onClickTableView(const QModelIndex& index);

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;

private:
    // Over the HTTP interface, the device's values become the reference (any thread).
    void TakeReference(const DeviceInfo* device);
    void InitWidgets();
    // The common refusals of a query or set; false when the click stops.
    bool TakeStreamRun(LoginParam* login);
    // A message for every checked device that is not single-channel (queued all the same).
    void WarnMultiChannel();
    void GroupByType(DeviceInfo* clicked);

    Ui_StreamConfigFrame ui;
    mutable std::mutex referenceMutex_;
    StreamReference reference_; // guarded by referenceMutex_
    QString clickedType_;
};
