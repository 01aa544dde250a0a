# orv_embed_file(TARGET SYMBOL FILE): embeds FILE's bytes, unchanged, in TARGET as
#
#   namespace orv::embedded { extern const std::string_view SYMBOL; }
#
# declared in the generated header "embedded/SYMBOL.hpp" (the generated folder is
# on every orv library's include path). The source is regenerated whenever FILE
# changes, so editing an embedded file needs no new configure.
#
# The same file doubles as the build-time script that writes the source:
#   cmake -DEMBED_SYMBOL=... -DEMBED_INPUT=... -DEMBED_OUTPUT=... -P Embed.cmake

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED EMBED_OUTPUT)
  file(READ "${EMBED_INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Every byte becomes an escape, so a following hex digit can never run into the
  # escape before it; 32 bytes per line, each line its own string literal.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REPEAT "\\\\x[0-9a-f][0-9a-f]" 32 line_pattern)
  string(REGEX REPLACE "(${line_pattern})" "\\1\"\n    \"" escaped "${escaped}")
  set(lines "    \"${escaped}\"")
  set(content "// Generated from ${EMBED_INPUT}; do not edit.\n#include \"embedded/${EMBED_SYMBOL}.hpp\"\n\nnamespace orv::embedded {\nnamespace {\nconstexpr char data[] =\n${lines};\n}  // namespace\nextern const std::string_view ${EMBED_SYMBOL}{data, ${size}};\n}  // namespace orv::embedded\n")
  # Keep the old file when nothing changed so dependants are not rebuilt.
  set(old "")
  if(EXISTS "${EMBED_OUTPUT}")
    file(READ "${EMBED_OUTPUT}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${EMBED_OUTPUT}" "${content}")
  endif()
  return()
endif()

set(ORV_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}" CACHE INTERNAL "The embedding script")

function(orv_embed_file target symbol file)
  if(NOT symbol MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "orv_embed_file: \"${symbol}\" is not a C++ identifier")
  endif()
  get_filename_component(input "${file}" ABSOLUTE)
  if(NOT EXISTS "${input}")
    message(FATAL_ERROR "orv_embed_file: ${input} does not exist")
  endif()
  set(dir "${CMAKE_BINARY_DIR}/generated/embedded")
  set(header "${dir}/${symbol}.hpp")
  set(source "${dir}/${symbol}.cpp")
  file(MAKE_DIRECTORY "${dir}")
  file(CONFIGURE OUTPUT "${header}" CONTENT
"// Generated; do not edit.
#pragma once
#include <string_view>

namespace orv::embedded {
// The bytes of ${input}, unchanged.
extern const std::string_view ${symbol};
}  // namespace orv::embedded
" @ONLY)
  add_custom_command(
    OUTPUT "${source}"
    COMMAND "${CMAKE_COMMAND}" "-DEMBED_SYMBOL=${symbol}" "-DEMBED_INPUT=${input}"
            "-DEMBED_OUTPUT=${source}" -P "${ORV_EMBED_SCRIPT}"
    DEPENDS "${input}" "${ORV_EMBED_SCRIPT}"
    COMMENT "Embedding ${file} as ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}")
endfunction()
