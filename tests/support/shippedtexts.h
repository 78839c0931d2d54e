#pragma once
// The shipped texts of one language for a case of a suite that runs on the test language
// (text n reads "T<n>"): what a person reads, its placeholders filled. The test language
// comes back when the case ends, however it ends.

#include "core/languagetable.h"
#include "testenv.h"

#include <QtTest>

namespace testenv {

class ShippedTexts {
public:
    explicit ShippedTexts(const char* file) { Use(file); }
    ~ShippedTexts() { CreateLanguageTable(TestDataDir() + QStringLiteral("/Language/TEST.xml")); }
    ShippedTexts(const ShippedTexts&) = delete;
    ShippedTexts& operator=(const ShippedTexts&) = delete;

    // Another shipped file ("GER.xml"), as a language change loads it.
    static void Use(const char* file)
    {
        QVERIFY2(ReloadLanguageTable(DistDir() + QStringLiteral("/Language/") + QLatin1String(file)), file);
    }
};

} // namespace testenv
