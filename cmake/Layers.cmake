# `source`, a folder or a header, reached as `linked` ("sort", "katalog/image") through an
# include root that belongs to `target` alone (a link to it in the build tree): a file then
# sees its own folder and those of the libraries it links, and an include of a folder above
# it does not build.
function(korv_include_root target linked source)
    set(root "${PROJECT_BINARY_DIR}/include/${target}")
    get_filename_component(parent "${root}/${linked}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${source}" "${root}/${linked}" SYMBOLIC)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE "${root}")
    else()
        target_include_directories(${target} PUBLIC "${root}")
    endif()
endfunction()

# Each folder of src/ is one library, its headers reached as "folder/header.hpp"; a folder of
# headers alone (no SOURCES) is an interface library, which compiles nothing of its own.
function(korv_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINKS")
    if(NOT arg_SOURCES)
        add_library(korvandelis_${name} INTERFACE)
        korv_include_root(korvandelis_${name} ${name} "${CMAKE_CURRENT_SOURCE_DIR}")
        target_link_libraries(korvandelis_${name} INTERFACE ${arg_LINKS})
        return()
    endif()
    add_library(korvandelis_${name} STATIC ${arg_SOURCES})
    korv_include_root(korvandelis_${name} ${name} "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(korvandelis_${name} PUBLIC ${arg_LINKS})
    korv_target_warnings(korvandelis_${name})
endfunction()
