#pragma once
// The line under a search page's table that says when the search found more devices than its
// list holds: how many are listed, and that more answered, so that the person narrows the
// search instead of taking the list for all there is. Hidden while the last search listed
// every device that answered, and while a search runs.

#include <QLabel>

class ListBoundLine : public QLabel {
    Q_OBJECT
public:
    explicit ListBoundLine(QWidget* parent = nullptr);

    // A search published: the devices it listed, and whether answers past the list's bound
    // were dropped (FoundList::PublishedCut). Shown only for a cut list.
    void ShowOutcome(int listed, bool cut);
    // A new search starts: nothing to say until it publishes.
    void Clear() { ShowOutcome(0, false); }
    // The text again in the current language, while the line is shown.
    void Retranslate();

private:
    int listed_ = 0;
};
