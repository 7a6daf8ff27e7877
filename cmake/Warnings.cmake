# The warnings every target of this project is built with. They are errors only when
# KORV_WERROR is on (CI and developers), so that a user's newer compiler with a new warning
# still builds the programs.
function(korv_target_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    # GCC 12.1 and 12.2 warn at -O2 and above that `"x" + std::string` may overlap in
    # memcpy (GCC bug 105329, fixed in 12.3): a false positive on every such line, which
    # new code keeps writing, so that one warning is off for those two compilers only.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
       AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 12.3)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ${KORV_WERROR})
endfunction()
