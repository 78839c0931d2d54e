// The library headers as C and C++ see them: one layout for the pointer-free blocks, and the
// codec byte inside the stream record's last resolution entry.
#include <QtTest>
#include <cstring>

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

// Compares the block sizes the C compiler sees, summed by this function, with the same sum taken
// in C++. The other two tests write a value one way and read it back another, so an accessor, a
// field name and a fixed byte offset must all mean the same bytes.
extern "C" size_t tq_c_layout_sum(void);

class TestSdkHeaders : public QObject {
    Q_OBJECT
private slots:
    void cAndCppAgreeOnTheLayout()
    {
        const size_t cpp = sizeof(SearchDevRsp) + sizeof(TQDevInfoBlock) + sizeof(TQNetworkRequest) +
                           sizeof(TQConfigImportBlock) + sizeof(TQSavePasswordBlock) + sizeof(TQOnvifNetworkBlock) +
                           sizeof(TQIdentityBlock) + sizeof(TQStreamRecord) + sizeof(TQOsdRecord) + sizeof(TQUserRecord) +
                           sizeof(TQTimeConfigBlock);
        QCOMPARE(tq_c_layout_sum(), cpp);
        // The literals follow the order of the sizeof terms and add up to 400264, so a size that
        // changes alike in both languages still fails here.
        QCOMPARE(cpp, size_t(632 + 1232 + 744 + 393256 + 516 + 460 + 1032 + 132 + 1696 + 272 + 292));
    }

    void streamCodecSitsInTheLastResolutionEntry()
    {
        TQStreamRecord r{};
        *TQStreamRecordCodec(&r) = 4;
        QCOMPARE(int(reinterpret_cast<const uint8_t*>(&r)[118]), 4);
        QCOMPARE(int(r.resolutions[7].reserved[6]), 4);
    }

    void devTypeCodeIsUnaligned()
    {
        SearchDevRsp r{};
        const uint64_t code = 0x1122334455667788ull;
        // 156 is not a multiple of 8, hence memcpy instead of a uint64_t pointer.
        std::memcpy(reinterpret_cast<char*>(&r) + 156, &code, 8);
        uint64_t back = 0;
        std::memcpy(&back, reinterpret_cast<const char*>(&r) + offsetof(SearchDevRsp, devTypeCode), 8);
        QCOMPARE(back, code);
    }
};

QTEST_GUILESS_MAIN(TestSdkHeaders)
#include "tst_sdkheaders.moc"
