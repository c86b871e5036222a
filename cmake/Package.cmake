# The Debian package (scripts/package): cpack -G DEB over the install rules.
set(QUAVERLY_MAINTAINER "Quaverly developers <quaverly@users.noreply.github.com>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quaverly)
set(CPACK_PACKAGE_VENDOR "Quaverly")
set(CPACK_PACKAGE_CONTACT ${QUAVERLY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUAVERLY_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch audio converter and CD ripper")
set(CPACK_PACKAGE_DESCRIPTION
    "Quaverly converts many audio files at once between WAV, WMA, MP3, Ogg Vorbis,\n"
    "FLAC and Opus, from any other format FFmpeg decodes, carrying the tags across.\n"
    "It lists folders with each file's duration, bit rate, format and tags, edits tags\n"
    "and renames files by tag, and rips audio CDs with jitter correction or secure\n"
    "extraction, CDDB lookups and naming templates. A Qt window (quaverly) and a\n"
    "command-line tool (quaverly-cli) share one core.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# FFmpeg and libcurl are loaded when first used (platform/ffmpeg/Libraries.cpp,
# src/net/CurlLibrary.cpp), so the shared-library scan cannot see them: name
# their packages by the sonames the program was built against.
set(QUAVERLY_LOADED_PACKAGES libcurl4)
foreach(lib avformat avcodec swresample avutil)
  string(REGEX MATCH "^[0-9]+" major "${FFMPEG_lib${lib}_VERSION}")
  list(APPEND QUAVERLY_LOADED_PACKAGES "lib${lib}${major}")
endforeach()
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${QUAVERLY_LOADED_PACKAGES})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
