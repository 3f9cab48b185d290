# The resources the program finds beside itself (`shell::resource_folder`): the folder `resources` next to
# the executable, filled by the build.
#
#     wenlox_resource(RELATIVE FILE)
#
# copies FILE (a path from the repository's top) to resources/RELATIVE whenever it changes. The folder is made
# even while no module has a resource in it.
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
