# One static library of the JUCE modules, compiled once and linked by every target.
set(PRAVEL_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils
    juce_dsp juce_osc juce_video)

add_library(pravel_juce STATIC)
foreach(module IN LISTS PRAVEL_JUCE_MODULES)
    target_link_libraries(pravel_juce PRIVATE juce::${module})
endforeach()

set(PRAVEL_JUCE_DEFINITIONS
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_DARK_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_AU=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=1
    # MIDI only, for the device module's source (below).
    JUCE_ALSA=0
    JUCE_JACK=0
    JUCE_BELA=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_CHECK_MEMORY_LEAKS=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_compile_definitions(pravel_juce PUBLIC ${PRAVEL_JUCE_DEFINITIONS})

# The framework's LV2 host frees instances it never activated (and ones still active); the lilv calls
# between the host and its lilv copy, two objects of this library, are wrapped at link time so that
# every instance is freed activated-then-deactivated (platform/juce/LV2InstanceLifecycle.cpp). The
# wrappers live in this library, so every program that links it has them.
# The same way the host reads control ports' bounds given in multiples of the sample rate in Hz
# (platform/juce/LV2PortRanges.cpp).
target_sources(pravel_juce PRIVATE ${CMAKE_SOURCE_DIR}/platform/juce/LV2InstanceLifecycle.cpp
                                   ${CMAKE_SOURCE_DIR}/platform/juce/LV2PortRanges.cpp
                                   ${CMAKE_SOURCE_DIR}/platform/juce/LV2PortRangeScopes.cpp)
target_link_options(pravel_juce INTERFACE
    "LINKER:--wrap=lilv_plugin_instantiate" "LINKER:--wrap=lilv_instance_free" "LINKER:--wrap=lilv_port_get_range")
# The wrap takes only while the host's calls reach lilv across objects: every build checks the linked
# program (once after each link of it) and fails when it did not take.
function(pravel_check_lilv_wrap target)
    set(stamp ${CMAKE_BINARY_DIR}/${target}.lilv-wrap-checked)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DPROGRAM=$<TARGET_FILE:${target}>
                -P ${CMAKE_SOURCE_DIR}/cmake/CheckLilvWrap.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${target} $<TARGET_FILE:${target}> ${CMAKE_SOURCE_DIR}/cmake/CheckLilvWrap.cmake
        COMMENT "Checking that ${target} calls lilv through the lifecycle wrap"
        VERBATIM)
    add_custom_target(${target}_lilv_wrap_check ALL DEPENDS ${stamp})
endfunction()
# The framework's own sources keep line tables only: backtraces still name file and line, at a
# fraction of full debug information's compile time.
target_compile_options(pravel_juce PRIVATE -w $<$<CONFIG:RelWithDebInfo>:-g1>)
# Two habits of the framework that the sanitized build does not stop at (everything else of it is
# checked): its FLAC reader shifts negative samples left (defined since C++20 and by the compiler), and
# its memory block compares an empty block by handing memcmp a null pointer with a length of 0.
if(PRAVEL_SANITIZE)
    set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp
        TARGET_DIRECTORY pravel_juce PROPERTIES COMPILE_OPTIONS "-fno-sanitize=shift-base")
    set_source_files_properties(${JUCE_MODULES_DIR}/juce_core/juce_core.cpp
        TARGET_DIRECTORY pravel_juce PROPERTIES COMPILE_OPTIONS "-fno-sanitize=nonnull-attribute")
endif()

# Consumers see the module headers and definitions, never the module sources.
target_include_directories(pravel_juce INTERFACE
    $<TARGET_PROPERTY:pravel_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(pravel_juce INTERFACE
    $<TARGET_PROPERTY:pravel_juce,COMPILE_DEFINITIONS>)

# Debian's JUCE uses the system codecs and image libraries; PUBLIC so --as-needed keeps them.
pkg_check_modules(PRAVEL_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib
    gtk+-3.0 webkit2gtk-4.0 libcurl freetype2 x11 xext xinerama xrandr)
target_link_libraries(pravel_juce PUBLIC PkgConfig::PRAVEL_JUCE_SYSTEM_LIBS Threads::Threads dl rt)

# MIDI devices come from the framework's ALSA layer, switched on for the device module's own source
# only. Audio stays on the project's device type: every device manager lists only that type, so the
# ALSA audio type is compiled but never offered.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp
    TARGET_DIRECTORY pravel_juce PROPERTIES COMPILE_OPTIONS "-UJUCE_ALSA;-DJUCE_ALSA=1")
pkg_check_modules(PRAVEL_ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(pravel_juce PUBLIC PkgConfig::PRAVEL_ALSA)
