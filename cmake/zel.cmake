# Helpers that turn the folder layout into targets.

# zel_library(name folder deps...): a static library of every .cpp in the folder
# (files ending in _qt.cpp are left to the Qt build); an interface library while
# the folder holds no source yet.
function(zel_library name folder)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER _src EXCLUDE REGEX "_qt\\.cpp$")
  list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# zel_qt_parts(name folder): with Qt, the folder's _qt.cpp files (its windows) as the
# library name_qt on top of the folder's library and ui; UI tests of the
# folder link it.
function(zel_qt_parts name folder)
  file(GLOB _qt CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_qt.cpp)
  if(_qt AND Qt6_FOUND)
    add_library(${name}_qt STATIC ${_qt})
    set_target_properties(${name}_qt PROPERTIES AUTOMOC ON)
    target_link_libraries(${name}_qt PUBLIC ${name} ui Qt6::Widgets)
  endif()
endfunction()

function(zel_qt_library name folder)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(_src)
    add_library(${name} STATIC ${_src})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN} Qt6::Widgets)
  endif()
endfunction()

# zel_runtime_library(name sources...): a shared library loaded at run time by absolute
# path from the executable's folder, so it is put beside the executables (the gateway and
# the test programs share the top of the build tree) and is never looked up along the
# library search path. Only the symbols marked for export are visible; it is built with
# the same sanitizer flags as everything else (they are directory-wide).
function(zel_runtime_library name)
  add_library(${name} SHARED ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# zel_tests(name folder lib): one test program per label. Files named *_e2e_test.cpp
# are labelled e2e, *_ui_test.cpp ui, the other *_test.cpp unit. Every helper
# .cpp in the folder that is not a test is linked into each program.
function(zel_tests name folder lib)
  include(GoogleTest)
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  set(_unit)
  set(_e2e)
  set(_ui)
  set(_help)
  foreach(f ${_all})
    if(f MATCHES "_e2e_test\\.cpp$")
      list(APPEND _e2e ${f})
    elseif(f MATCHES "_ui_test\\.cpp$")
      list(APPEND _ui ${f})
    elseif(f MATCHES "_test\\.cpp$")
      list(APPEND _unit ${f})
    else()
      list(APPEND _help ${f})
    endif()
  endforeach()
  foreach(label unit e2e ui)
    set(_files ${_${label}})
    if(NOT _files)
      continue()
    endif()
    if(label STREQUAL "ui" AND NOT Qt6_FOUND)
      continue()
    endif()
    set(t test_${name}_${label})
    add_executable(${t} ${_files} ${_help})
    target_link_libraries(${t} PRIVATE ${lib} GTest::gtest GTest::gmock GTest::gtest_main)
    if(TARGET simmodem)
      target_link_libraries(${t} PRIVATE simmodem)
    endif()
    if(label STREQUAL "ui")
      target_link_libraries(${t} PRIVATE ui)
      if(TARGET ${lib}_qt)
        target_link_libraries(${t} PRIVATE ${lib}_qt)
      endif()
    endif()
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    # Where the tests find the sources and the programs built beside them.
    target_compile_definitions(${t} PRIVATE ZEL_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                                            ZEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${t}
      PROPERTIES LABELS ${label}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# zel_benchmarks(folder): one program per .cpp in the folder, linked with every
# core library and Google Benchmark; bench/ programs are measurements, not tests.
function(zel_benchmarks folder)
  find_package(benchmark QUIET)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  foreach(f ${_src})
    get_filename_component(n ${f} NAME_WE)
    add_executable(bench_${n} ${f})
    target_link_libraries(bench_${n} PRIVATE app_core)
    if(TARGET simmodem)
      target_link_libraries(bench_${n} PRIVATE simmodem)
    endif()
    if(benchmark_FOUND)
      target_link_libraries(bench_${n} PRIVATE benchmark::benchmark)
    endif()
  endforeach()
endfunction()

# zel_valgrind_tests(target filter): the tests of a test program that match the GoogleTest
# filter, run once more under valgrind as one test named <target>.valgrind. The sanitizers
# see nothing inside Qt, which is not built with them: a freed widget that Qt reads after a
# handler has run shows only here. Valgrind cannot run a sanitized program, so this is added
# to the build without sanitizers alone.
function(zel_valgrind_tests target filter)
  if(ZEL_SANITIZE OR NOT TARGET ${target})
    return()
  endif()
  find_program(ZEL_VALGRIND valgrind)
  if(NOT ZEL_VALGRIND)
    message(WARNING "valgrind not found: ${target}.valgrind is not run")
    return()
  endif()
  add_test(NAME ${target}.valgrind
           COMMAND ${ZEL_VALGRIND} --quiet --error-exitcode=99 --leak-check=no
                   --track-origins=no --num-callers=30
                   $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set_tests_properties(${target}.valgrind PROPERTIES
    LABELS valgrind
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 900)
endfunction()
