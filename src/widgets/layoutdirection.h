#pragma once
// The application's layout direction follows the current language file (the brand tables
// say which files are written right to left).

// Sets the application's layout direction for the current language file. Installing a Qt
// translator sets the direction that its catalogue names, so call this after installing one.
void ApplyLanguageLayoutDirection();
