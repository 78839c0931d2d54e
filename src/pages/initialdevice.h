#pragma once
// The activation page.
// Until the page is built it is an empty frame that keeps what the main window hands it.

#include <QFrame>
#include <QString>

class ToolBarFrame;

class InitialDevice : public QFrame {
    Q_OBJECT
public:
    explicit InitialDevice(QWidget* parent = nullptr) : QFrame(parent)
    {
        setObjectName(QStringLiteral("InitialDevice"));
    }

    void SetToolBar(ToolBarFrame* toolBar) { m_pToolBar = toolBar; }
    void SetFilterKeyColumn(int filterType) { filterType_ = filterType; }
    void SetFilterText(const QString& text) { filterText_ = text; }
    // Reloads the table from the LAN device list after a search.
    void RefreshDeviceList() {}
    int FilterType() const { return filterType_; }
    QString FilterText() const { return filterText_; }

protected:
    ToolBarFrame* m_pToolBar = nullptr;
    int filterType_ = 0;
    QString filterText_;
};
