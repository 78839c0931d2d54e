#pragma once
// What every window of the program is drawn with: the settings and language table, the
// brand's style sheet, Qt's own translation for the language, the layout direction of the
// language and the application font.

#include "core/brandprofile.h"

#include <QString>

class QApplication;

// The program's style sheet for a brand: the program's own look, followed by the overlays
// of the program's resources that draw the grounds the brand's colours need ("tables-dark",
// "pages-light", ...) where the program's own look has the other ground.
QString ProgramStyleSheet(const BrandProfile& brand);

// Loads the settings and the language table, then applies the brand's style sheet, Qt's
// catalogue of the language (ApplyLanguageQtCatalogue, which a change of language replaces;
// RemoveLanguageQtCatalogue takes it away at shut-down), the language's layout direction and
// the application font.
void SetUpProgramLook(QApplication& app);
