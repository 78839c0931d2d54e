#pragma once
// The file dialogs of the pages, behind one seam so that tests answer them in place of a
// person.

#include <QString>

#include <functional>

class QWidget;

namespace filechooser {

enum class Mode { Open, Save };

// Answers the dialogs (tests): given what the dialog would show, the path chosen (empty:
// cancelled). An empty chooser restores the dialogs.
using Chooser = std::function<QString(Mode mode, const QString& caption, const QString& start, const QString& filter)>;
void SetChooser(Chooser chooser);

// A file to read: an existing file, or empty.
QString OpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
// A file to write, proposed as start; empty when cancelled. With a suffix ("xlsx"), a name
// that does not end in it gets it (the dialog asks before replacing that file).
QString SaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                     const QString& suffix = QString());

} // namespace filechooser
