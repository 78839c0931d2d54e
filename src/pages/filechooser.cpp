#include "pages/filechooser.h"

#include <QFileDialog>

namespace filechooser {

namespace {
Chooser& Current()
{
    static Chooser chooser;
    return chooser;
}
} // namespace

void SetChooser(Chooser chooser) { Current() = std::move(chooser); }

QString OpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    if (Current())
        return Current()(Mode::Open, caption, start, filter);
    return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

QString SaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    if (Current())
        return Current()(Mode::Save, caption, start, filter);
    return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

} // namespace filechooser
