# One build of the JUCE modules, shared by the core library, the plug-in, the tests and the tools.
#
# JUCE's modules are interface libraries that compile their sources into whatever links them, and each
# pulls in the modules it depends on. This one static library compiles every module's sources exactly
# once instead: it takes each module's sources, compile definitions and include folders itself, links
# only the modules' system libraries, and re-exports the definitions and include folders so that every
# consumer sees the same configuration.
#
# Some modules are compiled from a patched copy in the build folder (cmake/PatchedJuceModule.cmake, the
# patches in cmake/juce_patches): juce_gui_extra's Linux web view idles without spinning, starts its
# child by exec of our helper executable (panel/webview_helper) and shows the panel's background until
# the page paints; juce_gui_basics' windows stop their frame clock while idle. Only source files are
# patched, never headers, so code that includes Debian's headers sees the same classes.

set(VEXIL_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

# Debian strips JUCE's bundled codecs; without LTO their symbols must come from the system libraries.
pkg_check_modules(VEXIL_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

include("${CMAKE_CURRENT_LIST_DIR}/PatchedJuceModule.cmake")

# The patches of each module, applied in this order.
set(juce_patches "${CMAKE_CURRENT_LIST_DIR}/juce_patches")
set(VEXIL_JUCE_PATCHES_juce_gui_basics
    "${juce_patches}/0004-window-frame-clock-stops-while-idle.patch")
set(VEXIL_JUCE_PATCHES_juce_gui_extra
    "${juce_patches}/0001-webview-idles-in-poll.patch"
    "${juce_patches}/0002-webview-child-by-exec-of-helper.patch"
    "${juce_patches}/0003-webview-background-before-first-paint.patch"
    "${juce_patches}/0005-webview-helper-started-ahead.patch")

# The web view's child process; found beside the program or plug-in, else in this build folder.
set(VEXIL_WEBVIEW_HELPER_NAME vexil-webview)
set(VEXIL_WEBVIEW_HELPER_DIR "${PROJECT_BINARY_DIR}/webview")
set(VEXIL_JUCE_SOURCE_DEFINITIONS_juce_gui_extra
    "JUCE_WEB_BROWSER_HELPER_NAME=\"${VEXIL_WEBVIEW_HELPER_NAME}\""
    "JUCE_WEB_BROWSER_HELPER_FALLBACK_DIR=\"${VEXIL_WEBVIEW_HELPER_DIR}\""
    "JUCE_WEB_BROWSER_BACKGROUND_ARGB=0xff0b0b0c")

add_library(vexil_juce STATIC "${CMAKE_CURRENT_LIST_DIR}/JuceModulesAnchor.cpp")

set(vexil_juce_config
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)
target_compile_definitions(vexil_juce PUBLIC ${vexil_juce_config})

foreach(module IN LISTS VEXIL_JUCE_MODULES)
    get_target_property(module_sources juce::${module} INTERFACE_SOURCES)
    if(DEFINED VEXIL_JUCE_PATCHES_${module})
        vexil_patch_juce_module(${module} patched_dir PATCHES ${VEXIL_JUCE_PATCHES_${module}})
        list(TRANSFORM module_sources REPLACE "^${JUCE_MODULES_DIR}/" "${patched_dir}/")
    endif()
    target_sources(vexil_juce PRIVATE ${module_sources})
    if(DEFINED VEXIL_JUCE_SOURCE_DEFINITIONS_${module})
        set_source_files_properties(${module_sources} PROPERTIES
            COMPILE_DEFINITIONS "${VEXIL_JUCE_SOURCE_DEFINITIONS_${module}}")
    endif()

    # The other modules are compiled here already; only what is not a module is linked.
    get_target_property(module_links juce::${module} INTERFACE_LINK_LIBRARIES)
    foreach(linked IN LISTS module_links)
        string(REGEX REPLACE "^juce::" "" linked_name "${linked}")
        if(NOT linked_name IN_LIST VEXIL_JUCE_MODULES)
            target_link_libraries(vexil_juce PRIVATE ${linked})
        endif()
    endforeach()

    get_target_property(module_definitions juce::${module} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(module_includes juce::${module} INTERFACE_INCLUDE_DIRECTORIES)
    if(module_definitions)
        target_compile_definitions(vexil_juce PUBLIC ${module_definitions})
    endif()
    if(module_includes)
        target_include_directories(vexil_juce PRIVATE ${module_includes})
        target_include_directories(vexil_juce SYSTEM INTERFACE ${module_includes})
    endif()
endforeach()

target_link_libraries(vexil_juce
    PRIVATE
        juce::juce_recommended_config_flags
    PUBLIC
        juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        PkgConfig::VEXIL_CODECS)

if(VEXIL_LTO)
    target_link_libraries(vexil_juce PUBLIC juce::juce_recommended_lto_flags)
endif()
