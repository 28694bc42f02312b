# engine_library(<name> SOURCES ... [DEPS ...])
#   One static library per presentation-engine subsystem in slide-editor/<name>:
#   target sheetloom_<name>, alias sheetloom::<name>. Headers are included as
#   "<name>/header.h" from slide-editor/. The engine depends on nothing of the
#   Hub, so DEPS may name other engine libraries and system libraries only.
function(engine_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^hub")
      message(FATAL_ERROR "engine library ${name} may not depend on the Hub's ${dep}")
    endif()
  endforeach()
  add_library(sheetloom_${name} STATIC ${ARG_SOURCES})
  add_library(sheetloom::${name} ALIAS sheetloom_${name})
  target_include_directories(sheetloom_${name} PUBLIC ${PROJECT_SOURCE_DIR}/slide-editor)
  target_link_libraries(sheetloom_${name} PUBLIC ${ARG_DEPS})
  if(TARGET sheetloom_pch)
    # The model itself and the libraries that use it take the header that
    # holds it (slide-editor/CMakeLists.txt says why).
    if(name STREQUAL "model" OR "sheetloom::model" IN_LIST ARG_DEPS)
      target_precompile_headers(sheetloom_${name} REUSE_FROM sheetloom_model_pch)
    else()
      target_precompile_headers(sheetloom_${name} REUSE_FROM sheetloom_pch)
    endif()
    # The header is C++; a C file of the library parses its own, and is
    # kept out of unity batches, whose C file would ask for the header too.
    foreach(source IN LISTS ARG_SOURCES)
      if(source MATCHES "\\.c$")
        set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()
