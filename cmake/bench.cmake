# Benchmarks, run by `make bench` (bench/run.py): in-process load timings against the read floor and assimp, and the
# whole-process figures of the shipped viewer against an empty loop. The programs are part of every host build that
# finds Google Benchmark and assimp (scripts/install-deps.sh installs both), so a change that breaks them breaks the
# build; -DBREVANT_BENCH=ON requires them.
option(BREVANT_BENCH "Require the benchmark programs (make bench)" OFF)
if(CMAKE_CROSSCOMPILING OR NOT BREVANT_VIEWER)
  return()
endif()

if(BREVANT_BENCH)
  find_package(benchmark REQUIRED)
  find_package(assimp REQUIRED)
else()
  find_package(benchmark QUIET)
  find_package(assimp QUIET)
  if(NOT benchmark_FOUND OR NOT assimp_FOUND)
    message(STATUS "Benchmark programs left out: Google Benchmark or assimp not found (scripts/install-deps.sh)")
    return()
  endif()
endif()
find_package(SDL2 REQUIRED)
set(BREVANT_BENCH_FIXTURES "${CMAKE_SOURCE_DIR}/../shared" CACHE PATH "Reference data holding fixtures/md2/dolphin.md2")

add_executable(makeLimitModel bench/makeLimitModel.cpp)
target_link_libraries(makeLimitModel PRIVATE brevant_model)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bench/limits.md2
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bench
  COMMAND makeLimitModel ${CMAKE_BINARY_DIR}/bench/limits.md2
  DEPENDS makeLimitModel
  COMMENT "Writing the benchmark model bench/limits.md2")

add_executable(load_bench bench/loadBench.cpp)
target_link_libraries(load_bench PRIVATE brevant_core benchmark::benchmark assimp::assimp)
target_compile_definitions(load_bench PRIVATE
  BREVANT_BENCH_DOLPHIN="${BREVANT_BENCH_FIXTURES}/fixtures/md2/dolphin.md2"
  BREVANT_BENCH_LIMIT_MODEL="${CMAKE_BINARY_DIR}/bench/limits.md2")

add_executable(empty_loop bench/emptyLoop.cpp)
target_link_libraries(empty_loop PRIVATE SDL2::SDL2 OpenGL::GL)

# The frame timer and allocation counter, preloaded into the shipped viewer and the empty loop alike. It takes
# SDL's headers only: the SDL functions it wraps and calls are the ones the program has already loaded.
add_library(frame_report MODULE bench/frameReport.cpp)
set_target_properties(frame_report PROPERTIES PREFIX "")
target_include_directories(frame_report PRIVATE $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(frame_report PRIVATE ${CMAKE_DL_LIBS})

# Opening the surfaceless EGL context and drawing one frame in it, timed in-process and printed.
if(TARGET brevant_egl)
  add_executable(offscreen_bench bench/offscreenBench.cpp)
  target_link_libraries(offscreen_bench PRIVATE brevant_egl)
endif()

# What `make bench` builds: the programs, the limits model, and the programs they measure.
add_custom_target(bench_programs DEPENDS load_bench empty_loop frame_report ${CMAKE_BINARY_DIR}/bench/limits.md2)
foreach(measured brevant assets offscreen_bench)
  if(TARGET ${measured})
    add_dependencies(bench_programs ${measured})
  endif()
endforeach()
