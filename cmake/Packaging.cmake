# `make package` (cpack): one Debian package holding both programs, their man pages, the
# bash completion and the README. Its Depends line is worked out by dpkg-shlibdeps from the
# libraries the programs link, so it names the runtime libraries and nothing the build needed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvandelis)
set(CPACK_PACKAGE_VENDOR "korvandelis developers")
set(CPACK_PACKAGE_CONTACT "korvandelis developers <korvandelis@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode CD catalogue browser and order tool")
set(CPACK_PACKAGE_DESCRIPTION
    "korvandelis pages through a catalogue of software titles in three categories on a\n\
full-screen terminal, marks titles against the space left on one CD, sorts, searches,\n\
and saves the order in a small tag file. katalog is the shop's side: it makes and checks\n\
the catalogue files and reads the orders customers send back.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
