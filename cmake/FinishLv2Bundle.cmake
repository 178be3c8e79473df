# Finishes the LV2 description that JUCE's helper has just written into the bundle.
#   cmake -DBUNDLE=<Plumora.lv2> -DPLUGIN_URI=<uri> -DMAINTAINER=<mailto: URI>
#         -DPRESETS=<dir of presets.ttl and manifest-presets.ttl> -P FinishLv2Bundle.cmake
#
# - dsp.ttl: the maintainer's contact. JUCE writes its COMPANY_EMAIL there, and into the
#   VST3 factory as well, whose e-mail field hosts have always seen empty; so the contact
#   is given here and the field JUCE leaves as an empty <> (which LV2 tools read as the
#   path of dsp.ttl itself) gets it.
# - What the LV2 schemas reject in JUCE's description (lv2_validate; see
#   docs/lv2.md): the plug-in is not typed doap:Project, which its doap:maintainer and
#   doap:release need; the UI lists ui:noUserResize, a feature, as extension data and
#   opts:interface, extension data, as a feature.
# - The presets: JUCE describes one unnamed preset per program, which every LV2 host
#   lists as a blank entry; it goes, and the factory presets (presets/WritePresets.cpp)
#   take its place, with the state property they store defined.
#
# Every edit must find exactly the text it replaces, so that a change in what JUCE writes
# stops the build instead of shipping a description mended by half.
foreach(var IN ITEMS BUNDLE PLUGIN_URI MAINTAINER PRESETS)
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

string(CONCAT program_preset
    "\n<${PLUGIN_URI}:preset1>\n"
    "\ta pset:Preset ;\n"
    "\tlv2:appliesTo <${PLUGIN_URI}> ;\n"
    "\trdfs:label \"\" ;\n"
    "\tstate:state [ <${PLUGIN_URI}:Program> \"0\"^^xsd:int ; ] .\n")
file(READ "${PRESETS}/manifest-presets.ttl" factory_presets)
string(CONCAT state_definition
    "\n<${PLUGIN_URI}:StateString>\n"
    "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
    "\trdfs:label \"State\" ;\n"
    "\trdfs:comment \"Plumora's saved settings, as the plug-in stores and restores them.\" ;\n"
    "\trdfs:range <http://lv2plug.in/ns/ext/atom#String> .\n")
replace_once(manifest.ttl "${program_preset}" "${factory_presets}${state_definition}")
file(COPY_FILE "${PRESETS}/presets.ttl" "${BUNDLE}/presets.ttl")

# The description must not point anywhere with an empty reference.
foreach(file IN ITEMS manifest.ttl dsp.ttl ui.ttl presets.ttl)
    file(READ "${BUNDLE}/${file}" text)
    string(FIND "${text}" "<>" empty)
    if(NOT empty EQUAL -1)
        message(FATAL_ERROR "${BUNDLE}/${file} still holds an empty reference <>")
    endif()
endforeach()
