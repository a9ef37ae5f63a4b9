# Writes a C++ source that returns the text of each asset file, so that the
# program carries its web page and API description with it.
# Usage: cmake -DOUTPUT=file.cpp -DASSETS=name=path,name=path -P embed.cmake
set(body "// Made at build time from src/serve/assets.\n#include \"serve/page.h\"\n\nnamespace calyra::serve {\n")
string(REPLACE "," ";" assets "${ASSETS}")
foreach(asset IN LISTS assets)
  string(REPLACE "=" ";" pair "${asset}")
  list(GET pair 0 name)
  list(GET pair 1 path)
  file(READ "${path}" text)
  # Raw string literals are cut into pieces below the compilers' limits.
  string(LENGTH "${text}" length)
  set(pieces "")
  set(offset 0)
  while(offset LESS length)
    string(SUBSTRING "${text}" ${offset} 8000 piece)
    string(APPEND pieces "R\"ASSET(${piece})ASSET\"\n")
    math(EXPR offset "${offset} + 8000")
  endwhile()
  string(APPEND body "\nstd::string_view ${name}() {\n    static constexpr std::string_view text =\n${pieces};\n    return text;\n}\n")
endforeach()
string(APPEND body "\n}  // namespace calyra::serve\n")
file(WRITE "${OUTPUT}.new" "${body}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
