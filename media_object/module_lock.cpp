#include "media_object/module_lock.h"

#include "platform/sync.h"

namespace {

// The one mutable value the module must share between all its objects.
LONG volatile module_lock_count = 0;

}  // namespace

void vellaac_module_lock() {
    InterlockedIncrement(&module_lock_count);
}

void vellaac_module_unlock() {
    InterlockedDecrement(&module_lock_count);
}

LONG vellaac_module_lock_count() {
    // An interlocked add of 0 reads the count with the same ordering as its
    // changes.
    return InterlockedExchangeAdd(&module_lock_count, 0);
}
