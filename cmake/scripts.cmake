# The scripts the agent hands to other apps through osascript are files in the repository, built into the
# program as constants: the program never reads a script from disk.
#
#     wenlox_script(NAME FILE...)
#
# joins the files (paths from the repository's top) in order into scripts/NAME.js in the build folder, the
# very text node checks and tests, and makes that text the constant `computer::scripts::NAME`, declared in
# "computer/scripts/NAME.hpp". The script is rebuilt whenever one of its files changes.

set(WENLOX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_script.cmake)
set(WENLOX_SCRIPTS_BUILT ${PROJECT_BINARY_DIR}/scripts)
set(WENLOX_GENERATED ${PROJECT_BINARY_DIR}/generated)
target_include_directories(wenlox_core PUBLIC ${WENLOX_GENERATED})

function(wenlox_script name)
    if(NOT ARGN)
        message(FATAL_ERROR "wenlox_script(${name}) names no file")
    endif()
    set(files)
    foreach(file IN LISTS ARGN)
        list(APPEND files ${PROJECT_SOURCE_DIR}/${file})
    endforeach()
    # The list travels to the embedding step as one argument.
    string(REPLACE ";" "|" joined_files "${files}")
    set(joined ${WENLOX_SCRIPTS_BUILT}/${name}.js)
    set(source ${WENLOX_GENERATED}/computer/scripts/${name}.cpp)
    add_custom_command(
        OUTPUT ${joined} ${source}
        COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DFILES=${joined_files} -DJOINED=${joined} -DSOURCE=${source}
                -P ${WENLOX_EMBED_SCRIPT}
        DEPENDS ${files} ${WENLOX_EMBED_SCRIPT}
        COMMENT "Embedding the script ${name}"
        VERBATIM)
    file(CONFIGURE OUTPUT ${WENLOX_GENERATED}/computer/scripts/${name}.hpp @ONLY CONTENT
"// Made by the build from the files of the script `@name@` (cmake/scripts.cmake); not to be edited.
#pragma once

#include <string_view>

namespace computer::scripts {

// The script, byte for byte as its files hold it, joined in order.
extern const std::string_view @name@;

}  // namespace computer::scripts
")
    target_sources(wenlox_core PRIVATE ${source})
    set_property(GLOBAL APPEND PROPERTY WENLOX_SCRIPTS ${name})
endfunction()
