# `cpack -G DEB` in a release build gives peldora_<version>_amd64.deb; dpkg-shlibdeps computes the
# library dependencies, and ffmpeg (started as a program, not linked) is named by hand.
set(CPACK_PACKAGE_NAME peldora)
set(CPACK_PACKAGE_VENDOR "The Peldora developers")
set(CPACK_PACKAGE_CONTACT "The Peldora developers <peldora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless audio converter: WAV, FLAC, ALAC and CD WAV")
set(CPACK_PACKAGE_DESCRIPTION
    "Peldora converts audio files between WAV, FLAC, ALAC (in M4A) and CD WAV (44.1 kHz, 16-bit),\n"
    "keeping every sample, tag and cover, and never overwriting a file. It comes as a desktop\n"
    "window (peldora) and a batch command line (peldora-cli).")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PELDORA_HOMEPAGE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
set(CPACK_STRIP_FILES ON)
include(CPack)
