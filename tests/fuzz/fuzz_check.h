// What the fuzz targets share: a broken property stops the run with its reason (libFuzzer keeps the input).
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, why)                                                            \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, why); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
