// Loads the hardware-interface plug-in of a device family and binds its functions by name.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "kv/plugin.h"
#include "kv/status.h"

// Holds the open library handle, the loaded family and one function pointer per binding. It is all
// zero until pluginLoad fills it, and again after pluginUnload.
PluginApiTable pluginApi;

namespace {

// Family f occupies bit f, so every family value must be below the bit width of unsigned.
constexpr unsigned FamilyBit(DeviceFamily f) { return 1u << f; }
constexpr unsigned AllFamilies = FamilyBit(Pci) | FamilyBit(J3) | FamilyBit(Bb) | FamilyBit(Tcp) | FamilyBit(Diag);
constexpr unsigned PciDiag = FamilyBit(Pci) | FamilyBit(Diag);

// One entry per plug-in symbol: pluginLoad looks up name and copies the found address into the
// table at offset.
struct Binding {
    const char* name;
    unsigned families;   // bit f set when family f requires the name
    size_t offset;       // of its entry in PluginApiTable
};

// Stringizes the member name, so each symbol looked up has the same name as the PluginApiTable
// member it fills.
#define KV_BIND(name, families) {#name, families, offsetof(PluginApiTable, name)}

// The binding order: the first required name a plug-in lacks is the one reported.
constexpr Binding Bindings[] = {
    KV_BIND(HW_Initialize, AllFamilies),
    KV_BIND(HW_NumberOfDevices, AllFamilies),
    KV_BIND(HW_DeviceList, AllFamilies),
    KV_BIND(HW_Device, AllFamilies),
    KV_BIND(HW_Open, AllFamilies),
    KV_BIND(HW_Close, AllFamilies),
    KV_BIND(HW_GetDefaultAdapter, AllFamilies),
    KV_BIND(HW_SetDefaultAdapter, AllFamilies),
    KV_BIND(HW_Fail, AllFamilies),
    KV_BIND(HW_Error, AllFamilies),
    KV_BIND(HW_DeviceNumber, AllFamilies),
    KV_BIND(HW_OpenAdapter, AllFamilies),
    KV_BIND(HW_CloseAdapter, AllFamilies),
    KV_BIND(HW_Write, AllFamilies),
    KV_BIND(HW_Read, AllFamilies),
    KV_BIND(KV_API_MDIO_Write, AllFamilies),
    KV_BIND(KV_API_MDIO_Read, AllFamilies),
    KV_BIND(KV_API_MDIO_BlockWrite, AllFamilies),
    KV_BIND(KV_API_MDIO_BlockRead, AllFamilies),
    KV_BIND(KV_API_MDIO_BlockOperationExecute, AllFamilies),
    KV_BIND(KV_API_MDIO_MaxBlockOperations, AllFamilies),
    KV_BIND(HW_SetDeviceParameters, AllFamilies),
    KV_BIND(HW_GetDeviceParameters, AllFamilies),
    KV_BIND(HW_Write32, AllFamilies),
    KV_BIND(HW_Write64, AllFamilies),
    KV_BIND(HW_Read32, AllFamilies),
    KV_BIND(HW_Read64, AllFamilies),
    KV_BIND(HW_ConfigSpaceRead, PciDiag),
    KV_BIND(HW_ConfigSpaceWrite, PciDiag),
    KV_BIND(HW_API_Write32, AllFamilies),
    KV_BIND(HW_API_Read32, AllFamilies),
    KV_BIND(updateServerList, FamilyBit(Tcp)),
    KV_BIND(OpenTargetServer, FamilyBit(Tcp)),
    KV_BIND(CloseTargetServer, FamilyBit(Tcp)),
    KV_BIND(SetTargetServer, FamilyBit(Tcp)),
    KV_BIND(HW_AllocateSharedMemory, FamilyBit(Diag)),
    KV_BIND(HW_GetPhysicalAddress, FamilyBit(Diag)),
    KV_BIND(HW_GetVirtualAddress, FamilyBit(Diag)),
    KV_BIND(HW_FreeSharedMemory, FamilyBit(Diag)),
    KV_BIND(HW_GetAccessibleInterrupts, FamilyBit(Diag)),
    KV_BIND(HW_RequestInterrupt, FamilyBit(Diag)),
    KV_BIND(HW_CancelRequests, FamilyBit(Diag)),
    KV_BIND(HW_NonPythonRequestInterrupt, FamilyBit(Diag)),
};

#undef KV_BIND

// The families need 31 of these names (Pci), 29 (J3), 29 (Bb), 33 (Tcp) and 39 (Diag). That comes
// from 29 shared by all, 2 for Pci and Diag, 4 for Tcp only and 8 for Diag only.
constexpr size_t BindingCount = sizeof(Bindings) / sizeof(Bindings[0]);
static_assert(BindingCount == 43, "the table has 43 entries");

// Accepts only values in the range from Pci to Diag.
bool knownFamily(DeviceFamily family) { return family >= Pci && family <= Diag; }

}  // namespace

// Maps each known family to its library file. The nullptr returned for any other value is what
// pluginLoad reports as an unknown family.
const char* pluginFileName(DeviceFamily family)
{
    switch (family) {
    case Pci: return "brisklinkOstrada.so";
    case J3: return "brisklinkFTDI.so";
    case Bb: return "brisklinkBB.so";
    case Tcp: return "brisklinkTCP.so";
    case Diag: return "brisklinkPCI.so";
    default: return nullptr;
    }
}

const char* const* pluginRequiredNames(DeviceFamily family, int* count)
{
    // One row per family value, built on first request and then reused. The extra column keeps
    // each row nullptr-terminated, because static storage starts zeroed and a row gets at most
    // BindingCount names.
    static const char* names[6][BindingCount + 1];
    static int counts[6];
    if (!knownFamily(family)) {
        *count = 0;
        // A count of 0 tells the caller to read nothing from the returned row.
        return names[0];
    }
    // A count of 0 marks a row not yet built. Every known family needs at least 29 names, so a
    // built row never reads as empty.
    if (counts[family] == 0) {
        for (const Binding& b : Bindings) {
            if (b.families & FamilyBit(family)) {
                names[family][counts[family]++] = b.name;
            }
        }
    }
    *count = counts[family];
    return names[family];
}

int pluginLoad(DeviceFamily family)
{
    // A repeated load of the family already bound is a no-op success. Any other family is refused
    // while a handle is held.
    if (pluginApi.handle != nullptr) {
        if (pluginApi.family == family && knownFamily(family)) {
            return StatusOk;
        }
        // Also after a failed binding: nothing is loaded for any family until pluginUnload.
        std::printf("Error: Another HW Interface library is already loaded\n");
        return StatusPluginLoad;
    }
    const char* file = pluginFileName(family);
    if (file == nullptr) {
        std::printf("Error: Unknown device family - '%u'\n", static_cast<unsigned>(family));
        return StatusPluginLoad;
    }
    // dlmopen into the base namespace is dlopen; called directly it searches the run-time path of
    // this program (the plug-ins lie beside the tools) even where a sanitizer intercepts dlopen.
    void* handle = dlmopen(LM_ID_BASE, file, RTLD_NOW);
    if (handle == nullptr) {
        // The dlerror text is printed after the file name, and a null text prints as an empty
        // line.
        const char* why = dlerror();
        std::printf("Error: Failed to load library '%s'\n%s\n", file, why != nullptr ? why : "");
        return StatusPluginLoad;
    }
    pluginApi.handle = handle;

    for (const Binding& b : Bindings) {
        if (!(b.families & FamilyBit(family))) {
            continue;
        }
        // Clears any pending dlerror state before the lookup.
        dlerror();
        void* symbol = dlsym(handle, b.name);
        if (symbol == nullptr) {
            // The library stays open and the entries bound so far remain in pluginApi. Only
            // pluginUnload closes and clears them.
            std::printf("Error: Failed to load function %s from library\n", b.name);
            return StatusPluginLoad;
        }
        // Function and data pointers have one size and representation on every POSIX platform.
        std::memcpy(reinterpret_cast<char*>(&pluginApi) + b.offset, &symbol, sizeof symbol);
    }
    // The family is recorded only after every required name has been bound.
    pluginApi.family = family;
    return StatusOk;
}

void pluginUnload()
{
    if (pluginApi.handle == nullptr) {
        return;
    }
    // dlclose runs before the memset because the memset zeroes the handle along with everything
    // else. After that, any family can be loaded.
    dlclose(pluginApi.handle);
    std::memset(&pluginApi, 0, sizeof pluginApi);
}

// Each wrapper calls its pluginApi entry without a check, so a successful pluginLoad must come
// first. Every family requires all of these entries.
void apiWrite32(uint32_t phySelector, uint32_t address, uint32_t value)
{
    pluginApi.HW_API_Write32(phySelector, address, value);
}

uint32_t apiRead32(uint32_t phySelector, uint32_t address)
{
    return pluginApi.HW_API_Read32(phySelector, address);
}

void apiMdioWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    pluginApi.KV_API_MDIO_Write(phy, mmd, reg, value);
}

uint32_t apiMdioRead(uint32_t phy, uint32_t mmd, uint32_t reg)
{
    return pluginApi.KV_API_MDIO_Read(phy, mmd, reg);
}

void apiMdioBlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    pluginApi.KV_API_MDIO_BlockWrite(phy, mmd, reg, value);
}

void apiMdioBlockRead(uint32_t phy, uint32_t mmd, uint32_t reg)
{
    pluginApi.KV_API_MDIO_BlockRead(phy, mmd, reg);
}

uint32_t* apiMdioBlockExecute(uint32_t phy)
{
    return pluginApi.KV_API_MDIO_BlockOperationExecute(phy);
}

int apiMdioMaxBlockOperations()
{
    return pluginApi.KV_API_MDIO_MaxBlockOperations();
}
