# The warnings every target of this project is built with. They are errors only when
# KORV_WERROR is on (CI and developers), so that a user's newer compiler with a new warning
# still builds the programs.
function(korv_target_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ${KORV_WERROR})
endfunction()
