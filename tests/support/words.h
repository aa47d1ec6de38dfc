// Words and pointers: the module's handles, elements and addresses are
// 32-bit words, passed as a Pointer or as a UInt32.
#ifndef TESTS_SUPPORT_WORDS_H
#define TESTS_SUPPORT_WORDS_H

#include <cstdint>

#include "osal/types.h"

namespace support {

// The word as a Pointer.
inline Pointer P(UInt32 word) { return reinterpret_cast<Pointer>(static_cast<std::uintptr_t>(word)); }
// A host object (a record, a string) as a Pointer, constness dropped.
inline Pointer P(const void *p) { return const_cast<void *>(p); }
// The pointer as a word.
inline UInt32 W(const void *p) { return static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace support

#endif
