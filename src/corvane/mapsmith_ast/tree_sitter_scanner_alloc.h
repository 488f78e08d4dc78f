/* Read before each grammar source: the grammars' external scanners allocate
 * through the same functions as the tree-sitter core (array.h through
 * TREE_SITTER_REUSE_ALLOCATOR, plain malloc/calloc/realloc/free through these
 * macros), so every block of a parse is counted against it and can be freed
 * with it. */
#ifndef MESHLORE_TREE_SITTER_SCANNER_ALLOC_H
#define MESHLORE_TREE_SITTER_SCANNER_ALLOC_H

#include <stdlib.h>

extern void *(*ts_current_malloc)(size_t size);
extern void *(*ts_current_calloc)(size_t count, size_t size);
extern void *(*ts_current_realloc)(void *ptr, size_t size);
extern void (*ts_current_free)(void *ptr);

#define malloc(size) ts_current_malloc(size)
#define calloc(count, size) ts_current_calloc(count, size)
#define realloc(ptr, size) ts_current_realloc(ptr, size)
#define free(ptr) ts_current_free(ptr)

#endif
