// render/row.cpp: the pixel counts of a trace (RayPixelCount): the slot each thread counts in,
// the pixels counted so far, and pixels counted without being stored.
#include "render/row.h"

// The calling thread's counting slot in a RayPixelCount: a number handed out once per thread.
static std::atomic<int> rayCountSlotsTaken{0};
static thread_local int rayCountSlot = -1;

RayCounter rayCounterFor(RayPixelCount *count) {
    if (!count)
        return RayCounter{nullptr, false};
    if (rayCountSlot < 0)
        rayCountSlot = rayCountSlotsTaken++;
    if (rayCountSlot < RAY_COUNT_SLOTS)
        return RayCounter{&count->slots[rayCountSlot].n, true};
    return RayCounter{&count->slots[RAY_COUNT_SLOTS].n, false};
}

uint64_t rayPixelsStored(const RayPixelCount *count) {
    uint64_t total = 0;
    for (const RayPixelCount::Slot &slot : count->slots)
        total += slot.n.load(std::memory_order_relaxed);
    return total;
}

void rayCountPixels(RayPixelCount *count, uint64_t n) {
    RayCounter counter = rayCounterFor(count);
    if (counter.slot)
        counter.slot->fetch_add(n, std::memory_order_relaxed);
}
