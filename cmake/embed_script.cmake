# One script's build step (cmake/scripts.cmake): joins FILES ("|" between them) into JOINED and writes SOURCE,
# which defines `computer::scripts::NAME` as those bytes.
string(REPLACE "|" ";" files "${FILES}")

set(hex "")
foreach(file IN LISTS files)
    file(READ ${file} part HEX)
    string(APPEND hex "${part}")
endforeach()

# Every byte is written as an escape, so no text of the script can end the literal or change what it says;
# 32 bytes a line keep the lines short.
string(LENGTH "${hex}" digits)
set(literal "")
set(at 0)
while(at LESS digits)
    string(SUBSTRING "${hex}" ${at} 64 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
    string(APPEND literal "    \"${chunk}\"\n")
    math(EXPR at "${at} + 64")
endwhile()
if(literal STREQUAL "")
    set(literal "    \"\"\n")
endif()

string(REPLACE ";" ", " shown "${files}")
file(WRITE ${SOURCE}.new
"// Made by the build from ${shown}; not to be edited.
#include \"computer/scripts/${NAME}.hpp\"

namespace computer::scripts {
namespace {

// Named after the script, so that scripts compiled in one batch (a unity build) keep their texts apart.
constexpr char ${NAME}_text[] =
${literal};

}  // namespace

constinit const std::string_view ${NAME}{${NAME}_text, sizeof ${NAME}_text - 1};

}  // namespace computer::scripts
")
file(RENAME ${SOURCE}.new ${SOURCE})

# The joined text, as node checks and tests it: the same bytes.
file(REMOVE ${JOINED})
foreach(file IN LISTS files)
    file(READ ${file} part)
    file(APPEND ${JOINED} "${part}")
endforeach()
