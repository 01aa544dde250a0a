# orv_library(NAME DEPS...): a static library of every .cpp under src/NAME,
# with src/ as its include root, so code includes "core/json.hpp" and the like.
function(orv_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main_[^/]*\\.cpp$")
  if(NOT sources)
    # A library whose code has not landed yet still carries its include root and links.
    add_library(orv_${name} INTERFACE)
    target_include_directories(orv_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(orv_${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(orv_${name} STATIC ${sources})
  target_include_directories(orv_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(orv_${name} PUBLIC ${ARGN})
endfunction()

# orv_tests(NAME DEPS...): one GoogleTest program of every .cpp under tests/NAME.
function(orv_tests name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(orv_${name}_tests ${sources})
  target_include_directories(orv_${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(orv_${name}_tests PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(orv_${name}_tests PRIVATE
    ORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ORV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(orv_${name}_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ORV_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
