# Turns the page's files into one C++ source holding their texts (run at build time):
#   cmake -DSOURCE_DIR=.../page -DOUTPUT=page_assets.cpp -P embed_page.cmake
string(CONCAT out "// Generated from tools/boardctl/serve/page/ at build time; do not edit.\n"
        "#include \"page_assets.h\"\nnamespace boardctl::serve {\n")
foreach(pair "kPageHtml;index.html" "kPageJs;page.js" "kPageCss;page.css")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${SOURCE_DIR}/${file}" text)
  string(FIND "${text}" ")BKPAGE\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the raw-string delimiter )BKPAGE\"")
  endif()
  string(APPEND out "const std::string_view ${name} = R\"BKPAGE(${text})BKPAGE\";\n")
endforeach()
string(APPEND out "}  // namespace boardctl::serve\n")
file(WRITE "${OUTPUT}" "${out}")
