/*
 * Puts a recursive pthread mutex inside each critical section's own storage, and maps the
 * interlocked calls to sequentially consistent atomics. A section must be initialized before it is
 * entered, and deleted only when no thread holds it. The last-error value is thread-local and
 * starts at 0.
 */
#include "platform/sync.h"

#include <pthread.h>

#include <new>

// The mutex is built in place, so a pthread_mutex_t too large or too strictly aligned for the
// opaque bytes has to stop the build.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION));

namespace {

pthread_mutex_t* mutex_of(CRITICAL_SECTION* section) {
    return std::launder(reinterpret_cast<pthread_mutex_t*>(section->opaque));
}

thread_local DWORD last_error = 0;

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Windows critical sections may be entered again by their owner.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t* mutex = new (section->opaque) pthread_mutex_t;
    pthread_mutex_init(mutex, &attributes);
    // An initialized mutex no longer depends on its attributes.
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_lock(mutex_of(section));
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_unlock(mutex_of(section));
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_destroy(mutex_of(section));
}

LONG InterlockedIncrement(LONG volatile* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

// Returns the old value: 5 with addend 3 gives 5 and leaves 8.
LONG InterlockedExchangeAdd(LONG volatile* value, LONG addend) {
    return __atomic_fetch_add(value, addend, __ATOMIC_SEQ_CST);
}

DWORD GetLastError() {
    return last_error;
}

void SetLastError(DWORD error) {
    last_error = error;
}
