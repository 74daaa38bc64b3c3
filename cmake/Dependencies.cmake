# Third-party libraries, each behind one imported target.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# MuPDF ships as static archives on Debian; its pkg-config file misses harfbuzz. A MuPDF
# built with its own third-party archive (the Windows build) has harfbuzz inside that.
pkg_check_modules(MUPDF_PC REQUIRED mupdf)
execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --libs --static mupdf
                OUTPUT_VARIABLE MUPDF_STATIC_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(MUPDF_STATIC_LIBS UNIX_COMMAND "${MUPDF_STATIC_LIBS}")
if(NOT MUPDF_STATIC_LIBS MATCHES "-lmupdf-third")
  list(APPEND MUPDF_STATIC_LIBS -lharfbuzz)
endif()
add_library(trimlet_mupdf INTERFACE)
target_include_directories(trimlet_mupdf SYSTEM INTERFACE ${MUPDF_PC_INCLUDE_DIRS})
target_link_libraries(trimlet_mupdf INTERFACE ${MUPDF_STATIC_LIBS} Threads::Threads)

find_package(nlohmann_json 3 REQUIRED)

if(TRIMLET_BUILD_DASHBOARD)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
endif()
if(TRIMLET_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TRIMLET_BUILD_BENCH)
  find_package(benchmark QUIET)
endif()
