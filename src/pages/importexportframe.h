#pragma once
// The configuration backup page: saves one checked device's configuration to a text file
// (export) and loads a chosen file into every checked device (import). A combo box says
// whether the file holds the device interface's encoded text or the decoded bytes.

#include "batch/batchpage.h"

class CheckBoxTableView;
class LineEdit;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The page's form.
class Ui_ImportExportFrame {
public:
    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* UpgradeFrameBottom = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabelUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QLabel* m_pLabelEncode = nullptr;
    QComboBox* m_pComEncode = nullptr;
    QPushButton* m_pBtnExport = nullptr;
    QPushButton* m_pBtnImport = nullptr;

    void setupUi(QFrame* page);
};

class ImportExportFrame : public BatchPage {
    Q_OBJECT
public:
    ImportExportFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~ImportExportFrame() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    const Ui_ImportExportFrame& Form() const { return ui; }

    // The export's save dialog (GUI thread): caption text 115, the proposed name, text
    // files.
    QString ChooseExportFile(DeviceInfo* device, const QString& proposedName) override;

public slots:
    void OnClickExport();
    void OnClickImport();

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;

private:
    void InitWidgets();
    // The file form the combo box chooses: true for the encoded text.
    bool EncodedChoice() const;

    Ui_ImportExportFrame ui;
};
