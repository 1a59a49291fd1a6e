#include "media_object/module_lock.h"

#include "platform/sync.h"

namespace vellaac {

namespace {

// The one mutable value the module must share between all its objects.
LONG volatile lock_count = 0;

}  // namespace

void module_lock() {
    InterlockedIncrement(&lock_count);
}

void module_unlock() {
    InterlockedDecrement(&lock_count);
}

LONG module_lock_count() {
    // An interlocked add of 0 reads the count with the same ordering as its
    // changes.
    return InterlockedExchangeAdd(&lock_count, 0);
}

}  // namespace vellaac
