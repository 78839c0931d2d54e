#pragma once
// A page of the stack that is not built yet: an empty frame named after the page that keeps
// what the main window hands it.

#include "widgets/toolpage.h"

#include <QFrame>
#include <QString>

class EmptyPage : public QFrame, public ToolPage {
    Q_OBJECT
public:
    EmptyPage(const PageDescription& description, QWidget* parent);

    QWidget* Widget() override { return this; }
    void SetToolBar(ToolBarFrame* toolBar) override { toolBar_ = toolBar; }
    void SetFilterKeyColumn(int column) override { filterType_ = column; }
    void SetFilterText(const QString& text) override { filterText_ = text; }
    void StackChanged() override { ++stackChanges_; }
    void PageShown() override { ++shown_; }
    void OpenDevice(DeviceInfo* device, const QString& user, const QString& password) override;

    const PageDescription& Description() const { return description_; }
    ToolBarFrame* ToolBar() const { return toolBar_; }
    int FilterType() const { return filterType_; }
    QString FilterText() const { return filterText_; }
    int StackChanges() const { return stackChanges_; }
    int TimesShown() const { return shown_; }
    DeviceInfo* OpenedDevice() const { return device_; }

private:
    PageDescription description_;
    ToolBarFrame* toolBar_ = nullptr;
    int filterType_ = 0;
    QString filterText_;
    int stackChanges_ = 0;
    int shown_ = 0;
    DeviceInfo* device_ = nullptr;
};
