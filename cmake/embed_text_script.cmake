# Writes one text file into a C++ source as a raw string literal.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DNAME=<name> -P embed_text_script.cmake
file(READ "${INPUT}" body)
string(FIND "${body}" ")embed\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string terminator )embed\"")
endif()
get_filename_component(input_name "${INPUT}" NAME)
set(text "// Generated from ${input_name}; edit that file.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME} = R\"embed(${body})embed\";\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
