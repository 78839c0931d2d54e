#include "search/listboundline.h"

#include "core/languagetable.h"
#include "core/textids.h"

ListBoundLine::ListBoundLine(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true); // a narrow window or a long language takes more lines, never cuts it
    setContentsMargins(6, 3, 6, 3);
    hide();
}

void ListBoundLine::ShowOutcome(int listed, bool cut)
{
    listed_ = cut ? listed : 0;
    if (!cut) {
        hide();
        clear();
        return;
    }
    Retranslate();
    show();
}

void ListBoundLine::Retranslate()
{
    if (listed_ > 0)
        setText(LangString(TextId::SearchListCut).arg(listed_));
}
