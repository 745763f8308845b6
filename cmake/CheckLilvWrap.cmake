# Run after a program that links pravel_juce is linked (cmake -DNM=... -DPROGRAM=... -P): fails the build
# when the lilv wrap did not take. The wrappers' object is pulled out of the library only by a call the
# linker redirected to them, so a program without them calls lilv directly and frees instances that the
# framework never activated (platform/juce/LV2InstanceLifecycle.cpp). That happens when the host and
# its lilv copy meet inside one object: link-time optimisation, or the two compiled together.
execute_process(COMMAND ${NM} --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not list the symbols of ${PROGRAM}")
endif()
foreach(call lilv_plugin_instantiate lilv_instance_free lilv_port_get_range)
    if(NOT symbols MATCHES " T __wrap_${call}\n")
        message(FATAL_ERROR "${PROGRAM}: the framework's calls of ${call} do not reach __wrap_${call} "
                            "(the link-time wrap did not take; see platform/juce/LV2InstanceLifecycle.cpp and LV2PortRanges.cpp)")
    endif()
endforeach()
