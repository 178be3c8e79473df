# Finishes the LV2 description that JUCE's helper has just written into the bundle.
#   cmake -DBUNDLE=<Plumora.lv2> -DPLUGIN_URI=<uri> -DMAINTAINER=<mailto: URI> -P FinishLv2Bundle.cmake
#
# - dsp.ttl: the maintainer's contact. JUCE writes its COMPANY_EMAIL there, and into the
#   VST3 factory as well, whose e-mail field hosts have always seen empty; so the contact
#   is given here and the field JUCE leaves as an empty <> (which LV2 tools read as the
#   path of dsp.ttl itself) gets it.
# - What the LV2 schemas reject in JUCE's description (lv2_validate; see
#   docs/lv2.md): the plug-in is not typed doap:Project, which its doap:maintainer and
#   doap:release need; the UI lists ui:noUserResize, a feature, as extension data and
#   opts:interface, extension data, as a feature; the factory preset stores a property,
#   <PLUGIN_URI:Program>, that nothing defines.
#
# Every edit must find exactly the text it replaces, so that a change in what JUCE writes
# stops the build instead of shipping a description mended by half.
foreach(var IN ITEMS BUNDLE PLUGIN_URI MAINTAINER)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "FinishLv2Bundle.cmake needs -D${var}=...")
    endif()
endforeach()
if(NOT MAINTAINER MATCHES "^mailto:[^@ <>]+@[^@ <>]+$")
    message(FATAL_ERROR "MAINTAINER must be a mailto: URI, not '${MAINTAINER}'")
endif()

# replace_once(FILE FROM TO): FROM must occur exactly once in FILE.
function(replace_once file from to)
    file(READ "${BUNDLE}/${file}" text)
    string(FIND "${text}" "${from}" first)
    string(FIND "${text}" "${from}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "${BUNDLE}/${file}: expected the text below exactly once; "
                            "has JUCE changed what it writes?\n${from}")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    file(WRITE "${BUNDLE}/${file}" "${text}")
endfunction()

replace_once(dsp.ttl "\t\tfoaf:mbox <> ;\n" "\t\tfoaf:mbox <${MAINTAINER}> ;\n")
replace_once(dsp.ttl "\ta lv2:Plugin ;\n\tdoap:name" "\ta lv2:Plugin , doap:Project ;\n\tdoap:name")
replace_once(ui.ttl "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n"
                    "\t\topts:interface ,\n\t\tui:resize ;\n")
replace_once(ui.ttl "\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;\n"
                    "\t\tui:noUserResize ,\n\t\topts:options ;\n")

set(program_property "<${PLUGIN_URI}:Program>")
set(preset_state "\tstate:state [ ${program_property} \"0\"^^xsd:int ; ] .\n")
string(CONCAT program_definition
    "\n${program_property}\n"
    "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
    "\trdfs:label \"Program\" ;\n"
    "\trdfs:comment \"The index of the factory program that a preset selects.\" ;\n"
    "\trdfs:range xsd:int .\n")
replace_once(manifest.ttl "${preset_state}" "${preset_state}${program_definition}")

# The description must not point anywhere with an empty reference.
foreach(file IN ITEMS manifest.ttl dsp.ttl ui.ttl)
    file(READ "${BUNDLE}/${file}" text)
    string(FIND "${text}" "<>" empty)
    if(NOT empty EQUAL -1)
        message(FATAL_ERROR "${BUNDLE}/${file} still holds an empty reference <>")
    endif()
endforeach()
