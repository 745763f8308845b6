# OrbrookPravelDynamicDriver: a MODULE laid out as a bundle folder beside the executables, so the
# simulated audio server loads it the way the platform's server loads a driver bundle.
set(ORBROOK_EXECUTABLE OrbrookPravelDynamicDriver)
set(ORBROOK_BUNDLE_IDENTIFIER com.quenbyaudio.OrbrookPravelDynamicDriver)
set(ORBROOK_FACTORY_UUID 93CD0A73-11A9-40F5-87E5-75B024613C04)
set(ORBROOK_VERSION 2.0.8)
set(ORBROOK_BUNDLE_DIR ${CMAKE_BINARY_DIR}/bin/${ORBROOK_EXECUTABLE}.driver)
set(ORBROOK_BUNDLE_DIR ${ORBROOK_BUNDLE_DIR} PARENT_SCOPE)

add_library(${ORBROOK_EXECUTABLE} MODULE
    ${CMAKE_CURRENT_SOURCE_DIR}/OrbrookDynamicDriver.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/OrbrookProperties.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/OrbrookIO.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/OrbrookProtocol.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/OrbrookPersistence.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/OrbrookClientsMap.cpp)
target_include_directories(${ORBROOK_EXECUTABLE} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# The loopback write path adds blocks of unknown length into the ring; the vectoriser's cheap model at -O2
# leaves such loops scalar (they need a remainder loop), its full model turns them into vector code.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/OrbrookIO.cpp PROPERTIES
    COMPILE_OPTIONS "-ftree-vectorize;-fvect-cost-model=dynamic")
# Only the Core Foundation stand-in (with host time and dispatch), the utility wrappers, pthreads and libc.
target_link_libraries(${ORBROOK_EXECUTABLE} PRIVATE pravel_corefoundation Threads::Threads pravel_warnings)
if(TARGET pravel_ca_utility)
    target_link_libraries(${ORBROOK_EXECUTABLE} PRIVATE pravel_ca_utility)
endif()
set_target_properties(${ORBROOK_EXECUTABLE} PROPERTIES
    PREFIX ""
    SUFFIX ""
    OUTPUT_NAME ${ORBROOK_EXECUTABLE}
    LIBRARY_OUTPUT_DIRECTORY ${ORBROOK_BUNDLE_DIR}/Contents/MacOS
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
# Exports: the factory and the two version symbols, nothing else; every symbol must resolve at link time.
set(ORBROOK_EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/OrbrookPravelDynamicDriver.exports)
target_link_options(${ORBROOK_EXECUTABLE} PRIVATE -Wl,--version-script=${ORBROOK_EXPORTS} -Wl,-z,defs)
set_property(TARGET ${ORBROOK_EXECUTABLE} APPEND PROPERTY LINK_DEPENDS ${ORBROOK_EXPORTS})

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/Info.plist.in ${ORBROOK_BUNDLE_DIR}/Contents/Info.plist @ONLY)

# The icon is drawn by a small program at build time.
add_executable(orbrook_make_icon ${CMAKE_CURRENT_SOURCE_DIR}/icon/MakeDriverIcon.cpp)
target_link_libraries(orbrook_make_icon PRIVATE pravel_warnings)
set(ORBROOK_ICON ${ORBROOK_BUNDLE_DIR}/Contents/Resources/${ORBROOK_EXECUTABLE}.icns)
add_custom_command(OUTPUT ${ORBROOK_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORBROOK_BUNDLE_DIR}/Contents/Resources
    COMMAND orbrook_make_icon ${ORBROOK_ICON}
    DEPENDS orbrook_make_icon
    VERBATIM)
add_custom_target(${ORBROOK_EXECUTABLE}_icon DEPENDS ${ORBROOK_ICON})
add_dependencies(${ORBROOK_EXECUTABLE} ${ORBROOK_EXECUTABLE}_icon)
