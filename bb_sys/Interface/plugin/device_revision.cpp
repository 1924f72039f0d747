// brisklinkBB reports no device revision. The shared header of the plug-in interface gives this entry
// another shape (an adapter in, a text out), so it is defined here, apart from that header.
#include <stdint.h>

extern "C" __attribute__((visibility("default"))) int HW_Device_Revision(void)
{
    return 0;
}
