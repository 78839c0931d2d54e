#pragma once
// The OSD page: reads the channel name and the positions of the name and date overlays of
// the checked single-channel devices into the table (Query), and writes one channel name
// and both positions, with the time of the click for the date overlay, to every checked
// device (Set). Each position has a slider kept in step with a number edit.

#include "batch/batchpage.h"

class CheckBoxTableView;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QResizeEvent;
class QSlider;
class QVBoxLayout;

class Ui_OSDConfig {
public:
    QVBoxLayout* verticalLayout_3 = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* OSDConfigFrameButton = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* m_pGroupUserInfo = nullptr;
    QLabel* m_pLabUserName = nullptr;
    QLineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabPassword = nullptr;
    QLineEdit* m_pEditPassword = nullptr;
    QGroupBox* m_pGroupOSDInfo = nullptr;
    QLabel* m_pLabChnName = nullptr;
    QLineEdit* m_pEditChnName = nullptr;
    QLabel* m_pLabX = nullptr;
    QLineEdit* m_pEditXvalue = nullptr;
    QSlider* m_SldX = nullptr;
    QLabel* m_pLabY = nullptr;
    QLineEdit* m_pEditYValue = nullptr;
    QSlider* m_SldY = nullptr;
    QLabel* m_pLabDateX = nullptr;
    QLineEdit* m_pEditDateXvalue = nullptr;
    QSlider* m_SldDateX = nullptr;
    QLabel* m_pLabdateY = nullptr;
    QLineEdit* m_pEditdateYValue = nullptr;
    QSlider* m_SldDateY = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    QPushButton* m_pBtnSet = nullptr;

    void setupUi(QFrame* page);
};

class OSDConfig : public BatchPage {
    Q_OBJECT
public:
    OSDConfig(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~OSDConfig() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    // The positions' ranges.
    static constexpr int kMaxX = 486;
    static constexpr int kMaxY = 551;
    // The weight units a channel name may hold: 3 for an ideograph (U+4E00 to U+9FA5), 1
    // for any other character.
    static constexpr int kMaxNameWeight = 31;

    // A text of digits stays as it is; any other keeps only its decimal digits, in order.
    static QString FilterDigits(const QString& text);
    // The channel name cut to 31 characters, then before the character at which its weight
    // would pass kMaxNameWeight.
    static QString FitChannelName(const QString& name);

    const Ui_OSDConfig& Form() const { return ui; }
    QSlider* GetChnXSlider() const;
    QSlider* GetChnYSlider() const;
    QSlider* GetDateXSlider() const;
    QSlider* GetDateYSlider() const;
    // 0 wide (one row), 1 narrow (two rows), 2 none yet.
    int LayoutMode() const { return layoutMode_; }

public slots:
    void OnClickSet();
    void OnClickQuery();
    void OnSetXValue();
    void OnSetYValue();
    void OnSetDateXValue();
    void OnSetDateYValue();
    void OnSetSldX();
    void OnSetSldY();
    void OnSetDateSldX();
    void OnSetDateSldY();
    void CheckChannelName();

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void InitWidgets();
    void ConnectSignals();
    void UseWideLayout();
    void UseNarrowLayout();
    void TakeOutOfLayouts();

    Ui_OSDConfig ui;
    int layoutMode_ = 2;
    QHBoxLayout* userRow_ = nullptr;
    QGridLayout* userGrid_ = nullptr;
    QHBoxLayout* osdRow_ = nullptr;
    QGridLayout* osdGrid_ = nullptr;
};
