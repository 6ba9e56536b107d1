// The web platform's <malloc.h>: emscripten's C library's, plus malloc_trim, which its
// allocator (dlmalloc) defines but its header does not declare.
#pragma once
#include_next <malloc.h>

#ifdef __cplusplus
extern "C" {
#endif
int malloc_trim(size_t pad);
#ifdef __cplusplus
}
#endif
