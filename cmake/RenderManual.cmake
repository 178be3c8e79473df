# Writes plumora-render's manual page from its --help, compressed as Debian wants it
# (no timestamp). Run with cmake -DHELP2MAN=... -DRENDERER=... -DVERSION=... -DOUT=... -P.
if(NOT HELP2MAN)
    message(FATAL_ERROR "help2man is missing: install it (scripts/install-deps.sh does)")
endif()
execute_process(
    COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section=1 "--version-string=${VERSION}"
            "--name=render audio files through the Plumora plug-in, offline" "${RENDERER}"
    COMMAND gzip -9n
    OUTPUT_FILE "${OUT}"
    RESULTS_VARIABLE results)
foreach(result IN LISTS results)
    if(NOT result EQUAL 0)
        file(REMOVE "${OUT}")
        message(FATAL_ERROR "making the manual page from plumora-render --help failed: ${results}")
    endif()
endforeach()
