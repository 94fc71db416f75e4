// The server suite's backend for this executable: a schema of its own in the PostgreSQL of BRAWL_TEST_PG_URL.
#include "harness.h"

bool brawl::testing::postgres_backend() { return true; }

// libpqxx 6.4 leaks one PGresult when a query meets a dropped connection (inside the library, on its error path).
extern "C" const char* __lsan_default_suppressions() { return "leak:libpqxx-6.4.so\n"; }
