#pragma once
// Included first into every source of a grouped suite (cmake/TqTests.cmake): a suite's
// QTEST_MAIN or QTEST_GUILESS_MAIN defines its entry function TQ_SUITE_ENTRY (tqSuite_<name>,
// set for the suite's first source) instead of main, with the same body as Qt's, so that
// several suites link into one executable. The suite's own include of <QtTest> then changes
// nothing.

#include "suitetable.h"

#include <QtTest>

// Which program the suite runs as: the executable it is linked into knows.
#define TQ_TEST_VARIANT (TqTestVariant())

#ifdef TQ_SUITE_ENTRY
#undef QTEST_MAIN
#define QTEST_MAIN(TestObject)                         \
    int TQ_SUITE_ENTRY(int argc, char* argv[])         \
    {                                                  \
        QTEST_MAIN_IMPL(TestObject)                    \
    }

#undef QTEST_GUILESS_MAIN
#define QTEST_GUILESS_MAIN(TestObject)                                   \
    int TQ_SUITE_ENTRY(int argc, char* argv[])                           \
    {                                                                    \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                          \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
        QCoreApplication app(argc, argv);                                \
        app.setAttribute(Qt::AA_Use96Dpi, true);                         \
        TestObject tc;                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                       \
        return QTest::qExec(&tc, argc, argv);                            \
    }
#endif
