/* The three library headers are plain C: this file includes them as C11, where their layout
 * assertions run as _Static_assert. */
#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

size_t tq_c_layout_sum(void)
{
    return sizeof(SearchDevRsp) + sizeof(TQDevInfoBlock) + sizeof(TQNetworkRequest) + sizeof(TQConfigImportBlock) +
           sizeof(TQSavePasswordBlock) + sizeof(TQOnvifNetworkBlock) + sizeof(TQIdentityBlock) + sizeof(TQStreamRecord) +
           sizeof(TQOsdRecord) + sizeof(TQUserRecord) + sizeof(TQTimeConfigBlock);
}
