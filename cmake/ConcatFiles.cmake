# Joins the files of a folder with one extension, in name order, into one file:
#   cmake -DCONCAT_DIR=... -DCONCAT_EXT=js -DCONCAT_OUTPUT=... -P ConcatFiles.cmake
# The page loads one module and one style sheet, so their sources are kept as
# small files and joined here; the scripts share the one module scope.
function(orv_concat_files dir ext output)
  file(GLOB parts LIST_DIRECTORIES false "${dir}/*.${ext}")
  list(SORT parts)
  get_filename_component(folder "${dir}" NAME)
  set(content "/* Generated from the files of web/${folder}; do not edit. */\n")
  foreach(part ${parts})
    file(READ "${part}" text)
    get_filename_component(name "${part}" NAME)
    string(APPEND content "\n/* ---- ${name} */\n${text}")
  endforeach()
  set(old "")
  if(EXISTS "${output}")
    file(READ "${output}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${output}" "${content}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED CONCAT_OUTPUT)
  orv_concat_files("${CONCAT_DIR}" "${CONCAT_EXT}" "${CONCAT_OUTPUT}")
endif()
