// Every decoder of a board's reply on arbitrary bytes: arrays aimed at a buffer never take more than
// its capacity, arrays left empty are allocated within their bound and freed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "board.h"

namespace {

// Decodes the bytes as one record with `proc` and ignores whether decoding succeeds, so a record
// may come back partly filled; the cast drops const only for the decode stream, which only reads.
template <typename Record>
void decodeOnce(xdrproc_t proc, Record& record, const uint8_t* data, size_t size)
{
    XDR x;
    xdrmem_create(&x, const_cast<char*>(reinterpret_cast<const char*>(data)), static_cast<u_int>(size), XDR_DECODE);
    proc(&x, &record);
    xdr_destroy(&x);
}

// Decodes into a buffer of `capacity` elements followed by a guard, then checks both. `fields` gives
// the record's (count, pointer) of the array.
template <typename Record, typename Element, typename Fields>
void aimed(xdrproc_t proc, Fields fields, const uint8_t* data, size_t size, unsigned capacity)
{
    // One element more than `capacity`: the last is the guard, set to 0x5A so that any write past
    // the capacity changes it.
    std::vector<Element> buffer(capacity + 1, Element(0x5A));
    Record record{};
    // std::tie hands back references, so assigning `count` and `pointer` sets the record's own
    // array fields.
    auto [count, pointer] = fields(record);
    count = capacity;
    // A non-null pointer makes the XDR array decoder fill this buffer instead of allocating its
    // own.
    pointer = buffer.data();
    decodeOnce(proc, record, data, size);
    // Trap if more elements were claimed than fit, if the decoder replaced the buffer, or if the
    // guard changed.
    if (count > capacity || pointer != buffer.data() || buffer[capacity] != Element(0x5A)) {
        __builtin_trap();
    }
}

// The shift results aimed at `capacity` entries (and a guard), as the JTAG front aims them: the texts
// are allocated while decoding and freed afterwards, the guard never touched.
void aimedEntries(const uint8_t* data, size_t size, unsigned capacity)
{
    // Every entry starts with a null text, so freeing an entry that decoding never filled has
    // nothing to release.
    std::vector<StringArrayEntry> entries(capacity + 1, StringArrayEntry{nullptr, 0});
    // The guard's length is set apart from the zero of the other entries, so any write to it
    // shows.
    entries[capacity].length = 0x5A5A;
    JTAG_ShiftMulti_Result record{};
    record.results = {capacity, entries.data()};
    decodeOnce(reinterpret_cast<xdrproc_t>(xdr_JTAG_ShiftMulti_Result), record, data, size);
    if (record.results.results_len > capacity || record.results.results_val != entries.data() ||
        entries[capacity].text != nullptr || entries[capacity].length != 0x5A5A) {
        __builtin_trap();
    }
    // Only the first `capacity` entries are freed; the guard must still hold no text, as checked
    // above.
    for (unsigned i = 0; i < capacity; ++i) {
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_StringArrayEntry), reinterpret_cast<char*>(&entries[i]));
    }
}

template <typename Record>
void allocated(xdrproc_t proc, const uint8_t* data, size_t size)
{
    // A zeroed record leaves every array pointer null, so the decoder allocates, and xdr_free
    // releases whatever it allocated, even after a failed decode.
    Record record{};
    decodeOnce(proc, record, data, size);
    xdr_free(proc, reinterpret_cast<char*>(&record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two leading bytes pick the decoder and the capacity; the rest is the reply.
    if (size < 2) {
        return 0;
    }
    // 21 cases: 0 to 5 aimed, 6 to 19 allocated, 20 the shift entries. For example, 47 % 21 = 5
    // decodes ADC_EventData into a buffer.
    unsigned which = data[0] % 21;
    // The capacity runs from 0 to 255 elements.
    unsigned capacity = data[1];
    data += 2;
    size -= 2;
#define P(r) reinterpret_cast<xdrproc_t>(xdr_##r)
    switch (which) {
    case 0: aimed<MDIO_Read_Result, u_int>(P(MDIO_Read_Result), [](MDIO_Read_Result& r) { return std::tie(r.data.data_len, r.data.data_val); }, data, size, capacity); break;
    case 1: aimed<I2C_Read_Result, u_char>(P(I2C_Read_Result), [](I2C_Read_Result& r) { return std::tie(r.data.data_len, r.data.data_val); }, data, size, capacity); break;
    case 2: aimed<GPIO_Read_Result, char>(P(GPIO_Read_Result), [](GPIO_Read_Result& r) { return std::tie(r.values.values_len, r.values.values_val); }, data, size, capacity); break;
    case 3: aimed<ADC_Data, u_char>(P(ADC_Data), [](ADC_Data& r) { return std::tie(r.data.data_len, r.data.data_val); }, data, size, capacity); break;
    case 4: aimed<ADC_Max_Result, u_char>(P(ADC_Max_Result), [](ADC_Max_Result& r) { return std::tie(r.data.data_len, r.data.data_val); }, data, size, capacity); break;
    case 5: aimed<ADC_EventData, u_char>(P(ADC_EventData), [](ADC_EventData& r) { return std::tie(r.data.data_len, r.data.data_val); }, data, size, capacity); break;
    case 6: allocated<Command_Result>(P(Command_Result), data, size); break;
    case 7: allocated<JTAG_ShiftMulti_Result>(P(JTAG_ShiftMulti_Result), data, size); break;
    case 8: allocated<MDIO_Read_Result>(P(MDIO_Read_Result), data, size); break;
    case 9: allocated<I2C_Read_Result>(P(I2C_Read_Result), data, size); break;
    case 10: allocated<GPIO_Read_Result>(P(GPIO_Read_Result), data, size); break;
    case 11: allocated<Simple_Result>(P(Simple_Result), data, size); break;
    case 12: allocated<MDIO_Result>(P(MDIO_Result), data, size); break;
    case 13: allocated<MDIO_Read_Result_Single>(P(MDIO_Read_Result_Single), data, size); break;
    case 14: allocated<Open_Result>(P(Open_Result), data, size); break;
    case 15: allocated<THRM_State>(P(THRM_State), data, size); break;
    case 16: allocated<THRM_Get_Temp>(P(THRM_Get_Temp), data, size); break;
    case 17: allocated<Get_Error_Result>(P(Get_Error_Result), data, size); break;
    case 18: allocated<ADC_Result>(P(ADC_Result), data, size); break;
    case 19: allocated<THRM_Result>(P(THRM_Result), data, size); break;
    // Entries are held to 0 to 15: a second byte of 200 gives 200 % 16 = 8.
    default: aimedEntries(data, size, capacity % 16); break;
    }
#undef P
    return 0;
}
