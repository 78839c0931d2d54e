#pragma once
// The panel's defaults page: the setting groups the device can restore as check boxes, or
// the device's factory types when it reports them, and the reset over TQNet (command 521)
// or over the HTTP interface.

#include "device/resettasks.h"

#include <QStringList>
#include <QWidget>

#include <functional>

struct BrandProfile;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QVBoxLayout;
class ZQDevice;

class Ui_Default {
public:
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QComboBox* m_pComCloudType = nullptr;
    QCheckBox* m_pChkDisplay = nullptr;
    QCheckBox* m_pChkRecord = nullptr;
    QCheckBox* m_pChkAdvanced = nullptr;
    QCheckBox* m_pChkIntel = nullptr;
    QCheckBox* m_pChkAlarm = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QCheckBox* m_pChkNetWork = nullptr;
    QCheckBox* m_pChkNetWork_2 = nullptr;
    QCheckBox* m_pChkNetWork_3 = nullptr;
    QCheckBox* m_pChkDevice = nullptr;
    QCheckBox* m_pChkSystem = nullptr;
    QCheckBox* m_pChkAll = nullptr;

    void setupUi(QWidget* page);
};

class Default : public QWidget {
    Q_OBJECT
public:
    explicit Default(const BrandProfile& brand, QWidget* parent = nullptr);
    ~Default() override;

    // Forgets the last device's factory types.
    void ClearItems();
    // Asks the device which items and factory types it has (HTTP interface only), as a job
    // of the session; done gets false when the reply is not JSON, which leaves every item
    // offered (on the GUI thread, while the page exists and the session is the same; at once
    // without a request).
    void QueryResetRange(std::function<void(bool)> done);
    // Shapes the boxes for the session's device.
    void UpdateItems();
    // 79 when there is something to restore, else 82.
    int ValidateInput() const;
    // Runs the reset of the boxes as they are now, as a job of the session; done gets true
    // when the device took it (on the GUI thread, while the page exists and the session is
    // the same).
    void FactoryReset(std::function<void(bool)> done);

    const Ui_Default& Form() const { return *ui; }

    ZQDevice* device = nullptr; // the login page's session, not owned

public slots:
    void on_m_pChkNetWork_clicked(bool checked);
    void OnAllCheck();

protected:
    void customEvent(QEvent* event) override;

private:
    void Retranslate();
    void SetGroupTexts(bool httpTexts);
    void UpdateCheckboxes();
    bool DeviceOfKind4() const;
    ResetGroupFlags Groups() const;
    ResetItemFlags Items() const;

    Ui_Default* ui;
    const BrandProfile& brand_;
    OfferedResetItems offered_{};
    QStringList factoryTypes_;
    int resetType_ = 3;
};
