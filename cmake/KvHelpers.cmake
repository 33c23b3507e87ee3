# Adds every direct subfolder of the current folder that has a CMakeLists.txt,
# so that tests/, bench/, fuzz/ and tools/ grow by folder without shared edits.
# A subfolder named after a subsystem in KV_OMITTED_FOLDERS (one this
# configuration does not build, such as the window's without KV_GUI) is skipped.
function(kv_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(child IN_LIST KV_OMITTED_FOLDERS)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# kv_add_test(<name> SOURCES ... LIBS ... [ENV ...] [GUI])
# One GoogleTest executable, registered test by test with CTest.
function(kv_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(ARG_GUI AND NOT KV_GUI)
    message(FATAL_ERROR "${name} needs Qt, which KV_GUI=OFF leaves out: keep it in a test "
                        "folder named after a window subsystem (${kv_gui_folders})")
  endif()
  if(NOT TARGET GTest::gtest)
    find_package(GTest REQUIRED)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KV_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus"
    KV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(TARGET pdfkonv-reader)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/UseBuiltReader.cpp)
    target_compile_definitions(${name} PRIVATE KV_READER_PATH="$<TARGET_FILE:pdfkonv-reader>")
    add_dependencies(${name} pdfkonv-reader)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # One test per program: listing the tests would start Wine once more each.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
    return()
  endif()
  include(GoogleTest)
  # Widget tests choose the offscreen platform themselves (tests/ui/QtTestApp.h):
  # the discovered tests' ENVIRONMENT property carries one entry only, a list
  # would be split into separate properties.
  list(LENGTH ARG_ENV env_count)
  if(env_count GREATER 1)
    message(FATAL_ERROR "${name}: kv_add_test takes one ENV entry")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${ARG_ENV}")
endfunction()
