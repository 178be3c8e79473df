# Packages made by CPack from these install rules (scripts/package.sh runs it):
#  - a .deb in Debian's layout: the bundles in /usr/lib/vst3 and /usr/lib/lv2, where
#    every Linux host looks, the renderer in /usr/bin, the licence and notes in
#    /usr/share/doc/plumora;
#  - a tarball, Plumora-VERSION-linux-CPU.tar.gz, holding the bundles and the
#    Standalone side by side with install.sh and uninstall.sh, for users without root.
# The two layouts are two install components; packaging/CPackOptions.cmake picks one
# per generator.
set(plumora_vst3_arch "${JUCE_TARGET_ARCHITECTURE}-linux")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(plumora_deb_arch amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(plumora_deb_arch arm64)
else()
    set(plumora_deb_arch "${CMAKE_SYSTEM_PROCESSOR}")
endif()

# The factory presets for VST3 hosts (presets/ writes them; LV2 presets live inside the
# bundle and come with it), for the .deb in the folder VST3 hosts scan for a vendor's
# presets, for the tarball in vst3-presets/, which install.sh copies to the user's one.
set(plumora_vst3_presets_folder "share/vst3/presets/Vardel Plugins/Plumora")

# Shared objects are not programs: Debian wants them 0644.
set(plumora_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# plumora_install_bundles(COMPONENT VST3_DIR LV2_DIR): both bundles as built, with their
# libraries installed as targets so that CPack strips them.
function(plumora_install_bundles component vst3_dir lv2_dir)
    install(DIRECTORY "$<TARGET_FILE_DIR:Plumora_VST3>/../../../Plumora.vst3"
            DESTINATION "${vst3_dir}" COMPONENT ${component}
            PATTERN "*.so" EXCLUDE)
    install(TARGETS Plumora_VST3
            LIBRARY DESTINATION "${vst3_dir}/Plumora.vst3/Contents/${plumora_vst3_arch}"
            PERMISSIONS ${plumora_library_permissions} COMPONENT ${component})
    install(DIRECTORY "$<TARGET_FILE_DIR:Plumora_LV2>"
            DESTINATION "${lv2_dir}" COMPONENT ${component}
            PATTERN "*.so" EXCLUDE)
    install(TARGETS Plumora_LV2
            LIBRARY DESTINATION "${lv2_dir}/Plumora.lv2"
            PERMISSIONS ${plumora_library_permissions} COMPONENT ${component})
endfunction()

# The .deb's layout, under /usr.
plumora_install_bundles(system lib/vst3 lib/lv2)
if(TARGET plumora-render)
    install(TARGETS plumora-render RUNTIME DESTINATION bin COMPONENT system)
    # Its manual page, made from its --help, so that the two never disagree.
    find_program(PLUMORA_HELP2MAN help2man)
    set(plumora_render_manual "${CMAKE_BINARY_DIR}/packaging/plumora-render.1.gz")
    add_custom_command(OUTPUT "${plumora_render_manual}"
        COMMAND "${CMAKE_COMMAND}" "-DHELP2MAN=${PLUMORA_HELP2MAN}" "-DRENDERER=$<TARGET_FILE:plumora-render>"
                "-DVERSION=${PROJECT_VERSION}" "-DOUT=${plumora_render_manual}"
                -P "${PROJECT_SOURCE_DIR}/cmake/RenderManual.cmake"
        DEPENDS plumora-render "${PROJECT_SOURCE_DIR}/cmake/RenderManual.cmake"
        VERBATIM)
    add_custom_target(plumora-render-manual DEPENDS "${plumora_render_manual}")
    install(FILES "${plumora_render_manual}" DESTINATION share/man/man1 COMPONENT system)
endif()
install(DIRECTORY "${PLUMORA_VST3_PRESET_DIR}/"
        DESTINATION "${plumora_vst3_presets_folder}" COMPONENT system
        FILES_MATCHING PATTERN "*.vstpreset")

# Debian's documentation: the licence as a machine-readable copyright file, and the
# changelog compressed without a timestamp, so that the package is the same every build.
set(plumora_package_doc "${CMAKE_BINARY_DIR}/packaging/doc")
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" plumora_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" plumora_license "${plumora_license}")
string(REGEX REPLACE "\n" "\n " plumora_license " ${plumora_license}")
string(REGEX REPLACE "\n \\.\n" "\n .\n" plumora_license "${plumora_license}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright.in" "${plumora_package_doc}/copyright" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog" "${plumora_package_doc}/changelog" COPYONLY)
execute_process(COMMAND gzip -9nf "${plumora_package_doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
install(FILES "${plumora_package_doc}/copyright" "${plumora_package_doc}/changelog.gz"
              "${PROJECT_SOURCE_DIR}/packaging/README"
        DESTINATION share/doc/plumora COMPONENT system)

# The tarball's layout, flat in its top folder.
plumora_install_bundles(portable . .)
install(TARGETS Plumora_Standalone RUNTIME DESTINATION . COMPONENT portable)
install(DIRECTORY "${PLUMORA_VST3_PRESET_DIR}/" DESTINATION vst3-presets COMPONENT portable
        FILES_MATCHING PATTERN "*.vstpreset")
install(PROGRAMS "${PROJECT_SOURCE_DIR}/packaging/install.sh" "${PROJECT_SOURCE_DIR}/packaging/uninstall.sh"
        DESTINATION . COMPONENT portable)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/README" "${PROJECT_SOURCE_DIR}/LICENSE"
        DESTINATION . COMPONENT portable)

string(REGEX REPLACE "^mailto:" "" plumora_contact "${PLUMORA_LV2_MAINTAINER}")

# CPack installs what is built: scripts/package.sh builds just the packaged targets
# first, rather than every test and benchmark (the cross build above all).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME plumora)
set(CPACK_PACKAGE_VENDOR "Vardel Plugins")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Vardel Plugins <${plumora_contact}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo detune-and-warmth effect plug-in (VST3, LV2)")
set(CPACK_PACKAGE_DESCRIPTION
    "Plumora thickens a sound by detuning it: the left channel becomes a copy of the
input shifted slightly down in pitch, the right channel a copy shifted up by
the same amount, and a warmth stage colours the result with a soft, slightly
asymmetric saturation and a gentle tone. Four controls: Detune, Warmth,
Dry Wet and Output.
.
This package holds the VST3 and LV2 plug-ins, which Linux hosts such as
Ardour, Carla and Qtractor find in /usr/lib/vst3 and /usr/lib/lv2, and
plumora-render, which renders audio files through the plug-in offline.")
set(CPACK_PACKAGE_FILE_NAME "Plumora-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/CPackOptions.cmake")
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${plumora_deb_arch}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vardelplugins.example")
# The libraries the binaries link, with the versions their symbols need, as Debian's
# own packages declare them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
