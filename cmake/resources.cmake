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
endfunction()

function(wenlox_resource_filled relative file)
    configure_file(${PROJECT_SOURCE_DIR}/${file} ${WENLOX_RESOURCES}/${relative} @ONLY)
endfunction()
