// Turning clause 45 over clause 22 on and off per adapter. A plug-in that has no clause-22 path
// leaves this file out and answers these two entries itself.
#include "adapter_tables.h"
#include "brisklink_layer.h"

void HW_EnableClause45OverClause22(uint32_t adapter)
{
    if (adapterRowValid(adapter)) {
        clause22Enable[adapter] = 1;
    }
}

void HW_DisableClause45OverClause22(uint32_t adapter)
{
    if (adapterRowValid(adapter)) {
        clause22Enable[adapter] = 0;
    }
}
