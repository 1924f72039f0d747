// The dispatchers free each reply after sending it, through one function per program.
#include "board_server.h"

#define KV_FREE_RESULT(prog)                                            \
    int prog##_1_freeresult(SVCXPRT*, xdrproc_t proc, caddr_t result)   \
    {                                                                   \
        xdr_free(proc, result);                                         \
        return 1;                                                       \
    }

extern "C" {
KV_FREE_RESULT(setup_prog)
KV_FREE_RESULT(keepalive_prog)
KV_FREE_RESULT(mdio_prog)
KV_FREE_RESULT(i2c_prog)
KV_FREE_RESULT(gpio_prog)
KV_FREE_RESULT(jtag_prog)
KV_FREE_RESULT(adc_prog)
KV_FREE_RESULT(thermal_prog)
}
