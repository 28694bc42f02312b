# The odd test fonts (make_fixtures.py) are made at build time into the build
# tree, never committed. Targets that link font_fixtures get their folder as
# FONT_FIXTURES_DIR and are built after them. Included from tests/ after the
# suites, so it also hooks up the font and text suites when they exist.
#
# Debian's python3 is asked for by path: another python3 earlier on PATH (a
# pyenv shim, a virtual environment) usually lacks fontTools.
find_program(HUB_FONTTOOLS_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT HUB_FONTTOOLS_PYTHON)
  find_program(HUB_FONTTOOLS_PYTHON python3 REQUIRED)
endif()

set(FONT_FIXTURES_DIR "${CMAKE_BINARY_DIR}/tests/font-fixtures")
set(font_fixture_files
  variable.ttf win-ascent-zero.ttf tall-win.ttf wide-underline.ttf carets.ttf carets-sparse.ttf
  bitmap-only.ttf wingdings.ttf names-no-english.ttf collection-300.ttc)
list(TRANSFORM font_fixture_files PREPEND "${FONT_FIXTURES_DIR}/" OUTPUT_VARIABLE font_fixture_outputs)
set(font_fixture_script "${CMAKE_CURRENT_LIST_DIR}/make_fixtures.py")

add_custom_command(
  OUTPUT ${font_fixture_outputs}
  COMMAND ${HUB_FONTTOOLS_PYTHON} ${font_fixture_script} ${FONT_FIXTURES_DIR}
  DEPENDS ${font_fixture_script}
  COMMENT "Making the test fonts with fontTools"
  VERBATIM)
add_custom_target(font_fixture_files DEPENDS ${font_fixture_outputs})

add_library(font_fixtures INTERFACE)
add_dependencies(font_fixtures font_fixture_files)
target_compile_definitions(font_fixtures INTERFACE FONT_FIXTURES_DIR="${FONT_FIXTURES_DIR}")

foreach(suite IN ITEMS test_fonts test_text)
  if(TARGET ${suite})
    target_link_libraries(${suite} PRIVATE font_fixtures)
    add_dependencies(${suite} font_fixture_files)
  endif()
endforeach()

# The font suite's comparisons with other programs: FreeType as the glyph
# reference (never linked into the library), fontTools and ttx through
# reference_faces.py (found through FONTS_TEST_DIR, run by FONTS_PYTHON),
# fc-scan; nlohmann/json reads reference_faces.py's answer.
if(TARGET test_fonts)
  target_link_libraries(test_fonts PRIVATE Freetype::Freetype nlohmann_json::nlohmann_json)
endif()
