#pragma once
// Room for a part's whole text. The forms give their captions, boxes and buttons widths that
// hold the English texts; a language with longer words needs more. A part kept whole keeps
// its form's widest while its text fits in it, and where its text needs more it takes what
// the text needs; it is never narrower than its text, so a row short of room takes the room
// from its spacers, not from the text. So it is whatever the language, also after the
// language changes. Where a row has room its parts keep the sizes the form gives them.

class QWidget;

// Keeps the part's text whole from now on: a caption (QLabel), a combo box (each of its
// items: it sizes itself to its widest item) or a push button. Its minimum and maximum
// widths at the call are its form's range (called again after the page sets other widths
// on the part, before it is shown, it takes those); its height stays as the form has it.
void KeepTextWhole(QWidget* part);
