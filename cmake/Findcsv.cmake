# Finds libcsv (Debian: libcsv-dev), which ships neither a CMake package nor a pkg-config file,
# and provides it as the imported target csv::csv.
find_path(csv_INCLUDE_DIR NAMES csv.h)
find_library(csv_LIBRARY NAMES csv)

if(csv_INCLUDE_DIR AND EXISTS "${csv_INCLUDE_DIR}/csv.h")
    file(STRINGS "${csv_INCLUDE_DIR}/csv.h" csv_version_lines REGEX "^#define CSV_(MAJOR|MINOR|RELEASE) ")
    foreach(part MAJOR MINOR RELEASE)
        string(REGEX MATCH "CSV_${part} ([0-9]+)" csv_match "${csv_version_lines}")
        set(csv_${part} "${CMAKE_MATCH_1}")
    endforeach()
    if(NOT csv_MAJOR STREQUAL "" AND NOT csv_MINOR STREQUAL "")
        set(csv_VERSION "${csv_MAJOR}.${csv_MINOR}")
        if(NOT csv_RELEASE STREQUAL "")
            string(APPEND csv_VERSION ".${csv_RELEASE}")
        endif()
    endif()
    unset(csv_version_lines)
    unset(csv_match)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(csv
    REQUIRED_VARS csv_LIBRARY csv_INCLUDE_DIR
    VERSION_VAR csv_VERSION)

if(csv_FOUND AND NOT TARGET csv::csv)
    add_library(csv::csv UNKNOWN IMPORTED)
    set_target_properties(csv::csv PROPERTIES
        IMPORTED_LOCATION "${csv_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${csv_INCLUDE_DIR}")
endif()
mark_as_advanced(csv_INCLUDE_DIR csv_LIBRARY)
