// The LAN search's helpers read nothing but the brand profile's LAN search fields (which
// tst_brandprofile checks against their fixtures, with every other field).

#include "core/brandprofile.h"
#include "search/lansearch.h"
#include "testenv.h"

#include <QtTest>

namespace {

constexpr int kFirstCompany = -1;
constexpr int kLastCompany = 70;

} // namespace

class TestSearchProfile : public QObject {
    Q_OBJECT

private slots:
    // The LAN search's helpers follow the fields: the search kind byte, the manufacturer
    // filter of the options text and the channels, for every company.
    void helpersFollowTheProfile()
    {
        for (int company = kFirstCompany; company <= kLastCompany; ++company) {
            const BrandProfile::LanSearchArea& brand = BrandProfileFor(company).lanSearch;
            QCOMPARE(int(SdkSearchKind(company)), int(brand.searchKind));
            QStringList filter;
            for (const std::string& m : ManufacturerFilter(company))
                filter << QString::fromStdString(m);
            QCOMPARE(filter, brand.manufacturers);
            for (int protocol : {0, 1}) {
                const SearchChannels normal = ChooseSearchChannels(company, protocol, false);
                QCOMPARE(normal.multi, brand.multiAlways || protocol == 0);
                QCOMPARE(normal.sdk, !normal.multi || brand.bothChannels);
                QCOMPARE(normal.secondMulti, normal.multi && brand.secondMultiRun);
                QVERIFY(!normal.onvif);
                const SearchChannels onvif = ChooseSearchChannels(company, protocol, true);
                QVERIFY(!onvif.multi && onvif.sdk && onvif.onvif && !onvif.secondMulti);
            }
        }
    }
};

QTEST_MAIN(TestSearchProfile)
#include "tst_searchprofile.moc"
