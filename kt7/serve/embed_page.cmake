# Writes OUTPUT, a C++ source that holds each page file as bytes and the
# table findPageAsset looks them up in. Run with -DOUTPUT=... -DPAGE_DIR=...
set(assets
  "index.html|/|text/html"
  "bench.css|/bench.css|text/css"
  "bench.js|/bench.js|text/javascript"
  "record.css|/record.css|text/css"
  "record.js|/record.js|text/javascript")
set(body "// Made by embed_page.cmake from kt7/serve/page; edit those files instead.\n")
string(APPEND body "#include \"kt7/serve/page_assets.h\"\n\n#include <cstring>\n\nnamespace kt7 {\n\nnamespace {\n\n")
set(table "")
set(index 0)
foreach(asset IN LISTS assets)
  string(REPLACE "|" ";" fields "${asset}")
  list(GET fields 0 file)
  list(GET fields 1 path)
  list(GET fields 2 type)
  file(READ "${PAGE_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char asset${index}[] = {${bytes}};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", asset${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "\nconst PageAsset assets[] = {\n${table}};\n\n}  // namespace\n\n")
string(APPEND body "const PageAsset* findPageAsset(const char* path) {\n")
string(APPEND body "    for (const PageAsset& asset : assets) {\n")
string(APPEND body "        if (std::strcmp(asset.path, path) == 0) {\n            return &asset;\n        }\n    }\n")
string(APPEND body "    return nullptr;\n}\n\n}  // namespace kt7\n")
file(WRITE "${OUTPUT}" "${body}")
