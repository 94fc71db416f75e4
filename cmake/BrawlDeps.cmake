# Finds the libraries the enabled parts of the build use (all from Debian packages; scripts/setup.sh installs
# them): the game and its engine layer always, the server's, the tests' and the benchmarks' only when built.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# The game, its engine layer and the program.
find_package(glm CONFIG REQUIRED)
find_package(spdlog CONFIG REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
# Bullet's own CMake config lists a library Debian does not ship; pkg-config is reliable.
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# cpp-httplib serves the tests' stub server, the server tests' client and the server benchmark's ceiling (the
# server itself is on Boost.Beast). It is a compiled library on Debian; its cflags carry the matching CPPHTTPLIB_*
# defines.
if(BRAWL_TESTS OR BRAWL_BENCH)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

# The server's PostgreSQL backend, and Boost.Beast/Asio (header-only) for its event-driven HTTP and TCP fronts.
if(BRAWL_BUILD_SERVER)
  find_package(Boost 1.74 REQUIRED)
  find_package(PostgreSQL REQUIRED)
  pkg_check_modules(PQXX REQUIRED IMPORTED_TARGET libpqxx)
endif()

if(BRAWL_TESTS)
  find_package(GTest CONFIG REQUIRED)
endif()
if(BRAWL_BENCH)
  find_package(benchmark CONFIG REQUIRED)
endif()

# The window: SDL2 and its satellites, OpenGL through libepoxy.
if(BRAWL_FRONTEND)
  find_package(SDL2 CONFIG REQUIRED)
  find_package(SDL2_ttf CONFIG REQUIRED)
  find_package(SDL2_image CONFIG REQUIRED)
  find_package(SDL2_mixer CONFIG REQUIRED)
  pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
endif()
