#pragma once

// Heap allocations made by the program so far: linking AllocationCounter.cpp replaces the global
// operator new with one that counts.
long long AllocationCount();
