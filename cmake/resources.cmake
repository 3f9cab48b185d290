# The resources the program finds beside itself (`shell::resource_folder`): the folder `resources` next to
# the executable, filled by the build.
#
#     wenlox_resource(RELATIVE FILE)
#
# copies FILE (a path from the repository's top) to resources/RELATIVE whenever it changes, and
#
#     wenlox_resource_filled(RELATIVE FILE)
#
# writes it there with the build's settings filled in (@WENLOX_WEB_ORIGIN@ and the like, as configure_file
# does with @ONLY), again whenever the file or a setting changes. The folder is made even while no module has
# a resource in it.
#
#     wenlox_resource_made(RELATIVE TARGET)
#
# names a resource (a file or a folder) that TARGET, a command of the build's own, makes at resources/RELATIVE.
#
#     wenlox_resources_into(FOLDER TARGET)
#
# lays the resources named so far into FOLDER for TARGET, a program linked from this build's objects with
# other settings (whose values the caller has set): the filled ones written anew with those values, every
# other one a link to this build's.
set(WENLOX_RESOURCES ${PROJECT_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${WENLOX_RESOURCES})
add_custom_target(wenlox_resources ALL)
add_dependencies(wenlox wenlox_resources)

function(wenlox_resource relative file)
    set(target ${WENLOX_RESOURCES}/${relative})
    add_custom_command(
        OUTPUT ${target}
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${file} ${target}
        DEPENDS ${PROJECT_SOURCE_DIR}/${file}
        COMMENT "Laying the resource ${relative}"
        VERBATIM)
    string(MAKE_C_IDENTIFIER "wenlox_resource_${relative}" name)
    add_custom_target(${name} DEPENDS ${target})
    add_dependencies(wenlox_resources ${name})
    set_property(GLOBAL APPEND PROPERTY WENLOX_LAID_RESOURCES ${relative})
endfunction()

function(wenlox_resource_made relative target)
    add_dependencies(wenlox_resources ${target})
    set_property(GLOBAL APPEND PROPERTY WENLOX_LAID_RESOURCES ${relative})
endfunction()

function(wenlox_resource_filled relative file)
    configure_file(${PROJECT_SOURCE_DIR}/${file} ${WENLOX_RESOURCES}/${relative} @ONLY)
    set_property(GLOBAL APPEND PROPERTY WENLOX_FILLED_RESOURCES "${relative}|${file}")
endfunction()

function(wenlox_resources_into folder target)
    file(MAKE_DIRECTORY ${folder})
    add_dependencies(${target} wenlox_resources)
    get_property(laid GLOBAL PROPERTY WENLOX_LAID_RESOURCES)
    foreach(relative IN LISTS laid)
        get_filename_component(parent ${folder}/${relative} DIRECTORY)
        # Whatever lies there goes first: a folder laid by an older build would stop the link being made.
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E make_directory ${parent}
            COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}/${relative}
            COMMAND ${CMAKE_COMMAND} -E create_symlink ${WENLOX_RESOURCES}/${relative} ${folder}/${relative}
            VERBATIM)
    endforeach()
    get_property(filled GLOBAL PROPERTY WENLOX_FILLED_RESOURCES)
    foreach(resource IN LISTS filled)
        string(REPLACE "|" ";" resource "${resource}")
        list(GET resource 0 relative)
        list(GET resource 1 file)
        configure_file(${PROJECT_SOURCE_DIR}/${file} ${folder}/${relative} @ONLY)
    endforeach()
endfunction()
