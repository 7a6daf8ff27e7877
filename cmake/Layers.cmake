# Each folder of src/ is one library. Its include root holds that folder alone (a link to it
# in the build tree), so a file sees its own folder and the folders of the libraries it
# links, and an include of a folder above it does not build.
function(korv_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINKS")
    set(root "${PROJECT_BINARY_DIR}/include/${name}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${name}" SYMBOLIC)
    add_library(korvandelis_${name} STATIC ${arg_SOURCES})
    target_include_directories(korvandelis_${name} PUBLIC "${root}")
    target_link_libraries(korvandelis_${name} PUBLIC ${arg_LINKS})
    korv_target_warnings(korvandelis_${name})
endfunction()
