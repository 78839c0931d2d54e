// The window is laid out right to left while a Persian language file is current: from the
// start, and after switching languages in the title bar's language menu.

#include "app/programlook.h"
#include "core/appsetting.h"
#include "widgets/titlebarframe.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QtTest>

class TestLayoutDirection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        // Company 63 offers PERSION_N28.xml, ENU.xml and CHS.xml; Persian is current.
        sandbox_.setSettingsConfig("<Config><Language cursel=\"0\"><File name=\"PERSION_N28.xml\"/>"
                                   "<File name=\"ENU.xml\"/><File name=\"CHS.xml\"/></Language>"
                                   "<Company>63</Company><Version>V1</Version><Protocol curpro=\"0\"/></Config>");
        translator_ = SetUpProgramLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        QCOMPARE(int(ZQAppSetting::GetInstance()->companyId), 63);
        QCOMPARE(ZQAppSetting::GetInstance()->CurrentLanguageFile(), QString("PERSION_N28.xml"));
    }

    void persianStartsRightToLeft()
    {
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
        QLabel label;
        QVERIFY(label.isRightToLeft());
    }

    void languageSwitchesFollow()
    {
        TitleBarFrame bar(nullptr, true);
        QLabel label;
        QCOMPARE(bar.LanguageActions().size(), 3);
        const QList<Qt::LayoutDirection> directions{Qt::RightToLeft, Qt::LeftToRight, Qt::LeftToRight};
        for (int i : {1, 0, 2, 0, 0}) {
            // The bar makes its language actions anew on every language notice.
            bar.ChangeLanguage(bar.LanguageActions().at(i));
            QCoreApplication::processEvents();
            QCOMPARE(ZQAppSetting::GetInstance()->curLanguagePos, i);
            QCOMPARE(QApplication::layoutDirection(), directions.at(i));
            QCOMPARE(label.layoutDirection(), directions.at(i));
        }
    }

    void cleanupTestCase() { ZQAppSetting::GetInstance()->FreeLanguage(); }

private:
    testenv::Sandbox sandbox_;
    std::unique_ptr<QTranslator> translator_;
};

QTEST_MAIN(TestLayoutDirection)
#include "tst_layoutdirection.moc"
