// The server suite's backend for this executable: a throw-away SQLite file.
#include "harness.h"

bool brawl::testing::postgres_backend() { return false; }
