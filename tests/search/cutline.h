#pragma once
// The line a search page shows under its table when its last search was cut at the list's
// bound (object name "m_pLabelListBound"), as the search pages' suites check it.

#include "core/appsetting.h" // EventLanguageChanged
#include "core/languagetable.h"
#include "core/textids.h"
#include "search/foundlist.h"
#include "shippedtexts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QtTest>

namespace cutline {

inline QLabel* Of(QWidget* page) { return page->findChild<QLabel*>(QStringLiteral("m_pLabelListBound")); }

// The line says, in the shipped English texts, how many the list holds and that more
// answered, and says it again in German once the language changes to it.
inline void CheckSaysCut(QWidget* page, const QLabel* line)
{
    QVERIFY(line->isVisibleTo(page));
    QCOMPARE(line->text(), LangString(TextId::SearchListCut).arg(kMaxSearchDevices));
    QVERIFY(line->text().contains(QString::number(kMaxSearchDevices)));
    testenv::ShippedTexts::Use("GER.xml");
    QEvent language{QEvent::Type(EventLanguageChanged)};
    QCoreApplication::sendEvent(page, &language);
    QCOMPARE(line->text(), LangString(TextId::SearchListCut).arg(kMaxSearchDevices));
    QVERIFY(line->text().startsWith(QStringLiteral("Nur die ersten")));
}

} // namespace cutline
