// Scoped entry of the object lock, left on every return path.
#pragma once

#include "media_object/vell_aac_dec_emb.h"

namespace vellaac {

class CVellAacDecEmb::ObjectLock {
  public:
    explicit ObjectLock(CRITICAL_SECTION* section) : section_(section) {
        EnterCriticalSection(section_);
    }
    ~ObjectLock() { LeaveCriticalSection(section_); }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

  private:
    CRITICAL_SECTION* section_;
};

}  // namespace vellaac
