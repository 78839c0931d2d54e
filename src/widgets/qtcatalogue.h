#pragma once
// Qt's own texts (file dialogs, standard buttons, edit menus) in the current language: the
// translator of the Qt catalogue that the brand tables name for the current language file
// (ZQAppSetting::qtTranslatorFile), read from the program folder's "translations/". One for
// the process, installed at start-up and replaced on every change of language, so that a
// file dialog opened after a switch speaks the new language. GUI thread.

// Installs the catalogue of the current language in place of the one installed before, if it
// is another; none where the language names none. A catalogue that does not load leaves Qt's
// texts untranslated. Qt's own widgets retranslate themselves on the change; install it before
// the layout direction is set (ApplyLanguageLayoutDirection), which a catalogue may name too.
void ApplyLanguageQtCatalogue();
// Removes and frees it (shut-down, before the application object goes).
void RemoveLanguageQtCatalogue();
