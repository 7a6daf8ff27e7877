# Run as a script (cmake -P) by the test web_npm_ci: puts package.json and package-lock.json
# of tests/web into TARGET and runs `npm ci` there, unless the packages of that very lockfile
# are installed already.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY "${TARGET}")
set(stamp "${TARGET}/node_modules/.installed-lock.json")
if(EXISTS "${stamp}")
    file(SHA256 "${stamp}" installed)
    file(SHA256 "${SOURCE}/package-lock.json" wanted)
    if(installed STREQUAL wanted)
        message(STATUS "puppeteer-core of this lockfile is installed in ${TARGET}")
        return()
    endif()
endif()
file(COPY_FILE "${SOURCE}/package.json" "${TARGET}/package.json")
file(COPY_FILE "${SOURCE}/package-lock.json" "${TARGET}/package-lock.json")
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
    WORKING_DIRECTORY "${TARGET}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${TARGET}")
endif()
file(COPY_FILE "${SOURCE}/package-lock.json" "${stamp}")
