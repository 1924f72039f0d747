// The buses this stand-in board does not serve yet (GPIO, JTAG, ADC, thermal): every procedure
// answers "not supported" (-95), so a client meets a well-formed reply.
#include "board_server.h"

using namespace boardsim;

// Defines the server function proc_1_svc for one procedure. It zeroes the result, sets the
// unsupported status, logs the procedure name with the argument's session, and returns TRUE so the
// reply is sent. No session is checked and no fault applies. For example, the adc_stop line
// defines adc_stop_1_svc, logged under "adc" as "adc_stop".
#define KV_UNSERVED(prog, proc, Arg, Res)                                          \
    bool_t proc##_1_svc(Arg a, Res* r, struct svc_req*)                           \
    {                                                                              \
        *r = Res{};                                                                \
        r->status = StatusUnsupported;                                             \
        logRequest(prog, #proc, static_cast<uint32_t>(a.session), r->status);     \
        return TRUE;                                                               \
    }

extern "C" {


// Each argument type named here needs a session member, which the macro reads, and each result
// type needs a status member, which carries the answer.
KV_UNSERVED("gpio", gpio_read, GPIO_Indexes_Param, GPIO_Read_Result)
KV_UNSERVED("gpio", gpio_write, GPIO_States_Param, Simple_Result)
KV_UNSERVED("gpio", gpio_setdefault, GPIO_Indexes_Param, Simple_Result)
KV_UNSERVED("gpio", gpio_reset, Simple_Param, Simple_Result)
KV_UNSERVED("gpio", gpio_enableoutput, GPIO_States_Param, Simple_Result)
KV_UNSERVED("gpio", gpio_bitbang, GPIO_BitBang_Param, GPIO_Read_Result)
KV_UNSERVED("gpio", gpio_readoutputenable, GPIO_Indexes_Param, GPIO_Read_Result)

KV_UNSERVED("jtag", jtag_maxbytes, Simple_Param, Simple_Result)
KV_UNSERVED("jtag", jtag_shiftmulti, JTAG_ShiftMulti_Param, JTAG_ShiftMulti_Result)

KV_UNSERVED("adc", adc_start, Simple_Param, ADC_Result)
KV_UNSERVED("adc", adc_stop, Simple_Param, ADC_Result)
KV_UNSERVED("adc", adc_initialize, Simple_Param, ADC_Result)
KV_UNSERVED("adc", adc_getdata, ADC_Data_Get_Param, ADC_Data)
KV_UNSERVED("adc", adc_setdumpfile, ADC_Dump, ADC_Result)
KV_UNSERVED("adc", adc_setchannelmask, ADC_ChannelMask, ADC_Result)
KV_UNSERVED("adc", adc_maxadc, Simple_Param, ADC_Max_Result)
KV_UNSERVED("adc", adc_seteventname, ADC_Event, ADC_Result)
KV_UNSERVED("adc", adc_getevents, Simple_Param, ADC_EventData)

KV_UNSERVED("thermal", thrm_connect, Simple_Param, THRM_Result)
KV_UNSERVED("thermal", thrm_disconnect, Simple_Param, THRM_Result)
KV_UNSERVED("thermal", thrm_getstate, Simple_Param, THRM_State)
KV_UNSERVED("thermal", thrm_gettemperature, THRM_Get_Temp_Arg, THRM_Get_Temp)
KV_UNSERVED("thermal", thrm_settemperature, THRM_Set_Temp_Arg, THRM_Result)
KV_UNSERVED("thermal", thrm_startcontrol, THRM_Control_Arg, THRM_Result)
KV_UNSERVED("thermal", thrm_stopcontrol, Simple_Param, THRM_Result)
KV_UNSERVED("thermal", thrm_getsettledtemperature, THRM_Get_Temp_Arg, THRM_Get_Temp)
KV_UNSERVED("thermal", thrm_setdefaulttemperature, THRM_Set_Temp_Arg, THRM_Result)

}  // extern "C"
