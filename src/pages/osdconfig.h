#pragma once
// The OSD page.
// Until the page is built it is an empty frame that keeps what the main window hands it.

#include <QFrame>
#include <QString>
#include <QSlider>

class ToolBarFrame;

class OSDConfig : public QFrame {
    Q_OBJECT
public:
    explicit OSDConfig(QWidget* parent = nullptr) : QFrame(parent)
    {
        setObjectName(QStringLiteral("OSDConfig"));
        for (QSlider*& slider : sliders_) {
            slider = new QSlider(Qt::Horizontal, this);
            slider->hide();
        }
    }

    void SetToolBar(ToolBarFrame* toolBar) { m_pToolBar = toolBar; }
    void SetFilterKeyColumn(int filterType) { filterType_ = filterType; }
    void SetFilterText(const QString& text) { filterText_ = text; }
    // Reloads the table from the LAN device list after a search.
    void RefreshDeviceList() {}
    int FilterType() const { return filterType_; }
    QString FilterText() const { return filterText_; }
    QSlider* GetChnXSlider() const { return sliders_[0]; }
    QSlider* GetChnYSlider() const { return sliders_[1]; }
    QSlider* GetDateXSlider() const { return sliders_[2]; }
    QSlider* GetDateYSlider() const { return sliders_[3]; }

private:
    QSlider* sliders_[4];

protected:
    ToolBarFrame* m_pToolBar = nullptr;
    int filterType_ = 0;
    QString filterText_;
};
