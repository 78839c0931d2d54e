#pragma once
// The developer page: reads the telnet and log-export switches of the checked devices into
// the table (Query), and starts a set run on them (Set), which the devices answer as not
// supported: they define no request that sets the switches.

#include "batch/batchpage.h"

class CheckBoxTableView;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The page's form.
class Ui_DeveloperPage {
public:
    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* frame = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabelUsername = nullptr;
    QLineEdit* m_pEditUsername = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    QLineEdit* m_pEditPassword = nullptr;
    QLabel* m_pLabelTelnet = nullptr;
    QComboBox* m_pComTelnet = nullptr;
    QLabel* m_pLabelLog = nullptr;
    QComboBox* m_pComLog = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    QPushButton* m_pBtnSet = nullptr;

    void setupUi(QFrame* page);
};

class DeveloperPage : public BatchPage {
    Q_OBJECT
public:
    DeveloperPage(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~DeveloperPage() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    const Ui_DeveloperPage& Form() const { return ui; }

public slots:
    void OnClickQuery();
    void OnClickSet();

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;

private:
    void InitWidgets();

    Ui_DeveloperPage ui;
};
