/*
 * Carries out an ordered mixed block. Even-numbered runs write from the write lists and
 * odd-numbered runs read from the read list, each list consumed in order by its own index. A run
 * of length 0 lets a block start with reads, as in runLengths {0, 2}.
 */
#include "mixed_block.h"

namespace boardsim {

int runMixedBlock(const MDIO_Mixed_Param& arg, uint32_t (*readOne)(uint32_t), void (*writeOne)(uint32_t, uint32_t),
                  std::vector<uint32_t>& values)
{
    if (arg.writeData.writeData_len != arg.writeAddresses.writeAddresses_len) {
        return -22;
    }
    u_int w = 0;
    u_int r = 0;
    for (u_int run = 0; run < arg.runLengths.runLengths_len; ++run) {
        const u_int length = arg.runLengths.runLengths_val[run];
        const bool writes = run % 2 == 0;
        const u_int limit = writes ? arg.writeAddresses.writeAddresses_len : arg.readAddresses.readAddresses_len;
        u_int& at = writes ? w : r;
        // at never exceeds limit, so limit - at cannot wrap.
        if (length > limit - at) {
            return -22;
        }
        for (u_int i = 0; i < length; ++i, ++at) {
            if (writes) {
                writeOne(arg.writeAddresses.writeAddresses_val[at], arg.writeData.writeData_val[at]);
            } else {
                values.push_back(readOne(arg.readAddresses.readAddresses_val[at]));
            }
        }
    }
    return 0;
}

}  // namespace boardsim
