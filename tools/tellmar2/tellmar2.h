// tellmar2: chip, firmware and PCI information and the counter reports of one KVC601.
#pragma once

#include <cstddef>

#include "kv/device.h"
#include "kv/tool.h"

// The counter and statistics reports of the command line, in the order they run.
enum Report : unsigned {
    ReportMsm = 1u << 0,
    ReportPhy = 1u << 1,
    ReportDma = 1u << 2,
    ReportTpo = 1u << 3,
    ReportRpfCounters = 1u << 4,
    ReportRpfResolver = 1u << 5,
    ReportMac = 1u << 6,
    ReportFwDriver = 1u << 7,
    ReportFwConfig = 1u << 8,
    ReportSerdes = 1u << 9,
    ReportMiniSif = 1u << 10,
    ReportNcsi = 1u << 11,
};

// The usage text; its counter lines come from the option table.
void infoPrintUsage(const ToolOption* counterOptions, size_t counterOptionCount);
int infoPrintChipInfo(DeviceHandle* handle);
void infoPrintMacFwVersions(DeviceHandle* handle);
void infoPrintPhyFwInfo(DeviceHandle* handle);
void infoPrintPciInfo(DeviceHandle* handle);
void infoPrintRpfResolver(DeviceHandle* handle);

// Runs the selected reports in their fixed order; 0, or the status of a report whose failure ends
// the run (the later reports are then skipped).
int runReports(DeviceHandle* handle, unsigned reports, bool phyFound);
