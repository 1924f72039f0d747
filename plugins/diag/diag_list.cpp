// The circular lists of device records (adapter_list) and of a device's DMA regions.
#include <cstddef>

#include "diag_internal.h"

void listInit(DiagListLink* head)
{
    head->next = head;
    head->prev = head;
}

// Inserts before the head, which in a circular list is the tail, so records and regions keep the
// order in which they were appended.
void listAppend(DiagListLink* head, DiagListLink* item)
{
    item->prev = head->prev;
    item->next = head;
    head->prev->next = item;
    head->prev = item;
}

// Leaves the item linked to itself, so removing it a second time changes nothing.
void listRemove(DiagListLink* item)
{
    item->prev->next = item->next;
    item->next->prev = item->prev;
    item->next = item;
    item->prev = item;
}

bool listEmpty(const DiagListLink* head)
{
    return head->next == head;
}

// Steps back from the embedded link to the start of the DEVICE_INFO that holds it; the link must
// be a record's link member.
DEVICE_INFO* deviceOfLink(DiagListLink* link)
{
    return reinterpret_cast<DEVICE_INFO*>(reinterpret_cast<char*>(link) - offsetof(DEVICE_INFO, link));
}

MemRegion* regionOfLink(DiagListLink* link)
{
    return reinterpret_cast<MemRegion*>(reinterpret_cast<char*>(link) - offsetof(MemRegion, link));
}
