// The window is laid out right to left while a Persian language file is current: from the
// start, and after switching languages in the title bar's language menu. Qt's own texts (a
// file dialog's) follow the switches too.

#include "app/programlook.h"
#include "core/appsetting.h"
#include "widgets/qtcatalogue.h"
#include "widgets/titlebarframe.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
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
        // Qt's catalogues as the program folder has them.
        const QDir built(testenv::ProgramDir(TQ_TEST_VARIANT) + QStringLiteral("/translations"));
        QVERIFY(QDir(sandbox_.programDir()).mkpath(QStringLiteral("translations")));
        for (const QString& name : built.entryList({QStringLiteral("*.qm")}, QDir::Files))
            QVERIFY(QFile::copy(built.filePath(name), sandbox_.programDir() + QStringLiteral("/translations/") + name));
        SetUpProgramLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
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

    // Qt's own texts follow a switch of language as the program's do: a file dialog open
    // through the switches and one opened after them speak the language current then (its
    // Qt catalogue: Chinese for CHS.xml, Qt's English for ENU.xml and the Persian file).
    void qtTextsFollowTheLanguage()
    {
        TitleBarFrame bar(nullptr, true);
        QFileDialog open;
        open.setOption(QFileDialog::DontUseNativeDialog);
        auto* label = open.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        QVERIFY(label);
        const QString english = label->text();
        QCOMPARE(english, QStringLiteral("File &name:"));
        const QString chinese = QString::fromUtf8("文件名称(&N)：");
        const QList<QString> expected{english, english, chinese};
        for (int i : {2, 1, 2, 0}) {
            bar.ChangeLanguage(bar.LanguageActions().at(i));
            QCoreApplication::processEvents();
            QCOMPARE(label->text(), expected.at(i));
            QFileDialog later;
            later.setOption(QFileDialog::DontUseNativeDialog);
            QCOMPARE(later.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text(), expected.at(i));
        }
    }

    void cleanupTestCase()
    {
        ZQAppSetting::GetInstance()->FreeLanguage();
        RemoveLanguageQtCatalogue();
    }

private:
    testenv::Sandbox sandbox_;
};

QTEST_MAIN(TestLayoutDirection)
#include "tst_layoutdirection.moc"
