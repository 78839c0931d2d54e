#pragma once
// What every window of the program is drawn with: the settings and language table, the
// brand's style sheet, Qt's own translation for the language, the layout direction of the
// language and the application font.

#include <QTranslator>

#include <memory>

class QApplication;

// Loads the settings and the language table, then applies the style sheet, the Qt translator
// of the language (returned; null when the language names none), the language's layout
// direction and the application font.
std::unique_ptr<QTranslator> SetUpProgramLook(QApplication& app);
