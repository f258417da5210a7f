// Memory blocks handed between the program and the other libraries.
#include <cstdlib>

#include "services/corsyn.h"

void* MemGlobalAlloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void MemGlobalFree(void* block) { std::free(block); }
