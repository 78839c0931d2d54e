#pragma once
// Room for a part's whole text. The forms give their captions, boxes and buttons widths that
// hold the English texts; a language with longer words needs more. A part kept whole keeps
// its form's width range while its text fits in it, and where its text needs more it takes
// exactly what the text needs (never less, so a full row does not squeeze it), whatever the
// language, also after the language changes. Nothing else in the form changes size.

class QWidget;

// Keeps the part's text whole from now on: a caption (QLabel), a combo box (each of its
// items: it sizes itself to its widest item) or a push button. Its minimum and maximum
// widths at the call are its form's range; its height stays as the form has it.
void KeepTextWhole(QWidget* part);
