/*
 * Gives the pages a path to open or save, from the installed chooser when there is one and from
 * Qt's dialogs otherwise, with the same suffix rule for both sources of a save name.
 */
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

QString SaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                     const QString& suffix)
{
    QString name;
    if (Current()) {
        name = Current()(Mode::Save, caption, start, filter);
    } else if (suffix.isEmpty()) {
        return QFileDialog::getSaveFileName(parent, caption, start, filter);
    } else {
        QFileDialog dialog(parent, caption, start, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(suffix);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().constFirst();
    }
    // With the suffix xlsx, report becomes report.xlsx while report.XLSX stays as it is. A
    // cancelled choice must stay empty, or callers would take .xlsx for a file name.
    const QString ending = QLatin1Char('.') + suffix;
    if (!name.isEmpty() && !suffix.isEmpty() && !name.endsWith(ending, Qt::CaseInsensitive))
        name += ending;
    return name;
}

} // namespace filechooser
