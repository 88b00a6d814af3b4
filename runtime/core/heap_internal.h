#pragma once
// What start-up needs of the heap.
namespace zemlak {

// Forgets every heap block; the pool starts with no heap block.
void HeapInit();

}  // namespace zemlak
