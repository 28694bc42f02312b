# hub_embed_text(<out-var> SYMBOL <namespace>::<name> FILE <path>)
#   Compiles a text file into the program: generates a source that defines
#   `const std::string_view <name>` in <namespace> with the file's bytes, and
#   appends its path to <out-var> for the module's SOURCES. The file is read
#   when the module is built, so editing it rebuilds only that source.
set(HUB_EMBED_TEXT_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_text_script.cmake")
function(hub_embed_text out_var)
  cmake_parse_arguments(ARG "" "SYMBOL;FILE" "" ${ARGN})
  string(REGEX MATCH "^(.*)::([A-Za-z_][A-Za-z0-9_]*)$" matched "${ARG_SYMBOL}")
  if(NOT matched)
    message(FATAL_ERROR "hub_embed_text: SYMBOL must read namespace::name, got ${ARG_SYMBOL}")
  endif()
  set(namespace "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  get_filename_component(input "${ARG_FILE}" ABSOLUTE)
  string(REPLACE "::" "_" stem "${namespace}_${name}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} "-DINPUT=${input}" "-DOUTPUT=${output}" "-DNAMESPACE=${namespace}" "-DNAME=${name}"
            -P "${HUB_EMBED_TEXT_SCRIPT}"
    DEPENDS "${input}" "${HUB_EMBED_TEXT_SCRIPT}"
    COMMENT "Embedding ${ARG_FILE}"
    VERBATIM)
  set(${out_var} ${${out_var}} "${output}" PARENT_SCOPE)
endfunction()
