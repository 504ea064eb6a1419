# One build of the JUCE modules, shared by the core library, the plug-in, the tests and the tools.
#
# JUCE's modules are interface libraries that compile their sources into whatever links them, and each
# pulls in the modules it depends on. The static libraries here compile every module's sources exactly
# once instead: they take each module's sources, compile definitions and include folders themselves, link
# only the modules' system libraries, and re-export the definitions and include folders so that every
# consumer sees the same configuration.
#
# Some modules are compiled from a patched copy in the build folder (cmake/PatchedJuceModule.cmake, the
# patches in cmake/juce_patches): juce_gui_extra's Linux web view idles without spinning, starts its
# child by exec of our helper executable (panel/webview_helper), shows the panel's background until
# the page paints and closes without waiting on its reader thread's hand-over; juce_gui_basics' windows
# stop their frame clock while idle; juce_events' run loop waits without holding its lock and can be
# woken, and its timer thread sleeps until the first timer is due, for every target alike (the
# standalone program's message loop waits in the same run loop). Only source
# files are patched, never a module's public headers, so code that includes Debian's headers sees the
# same classes.

set(VEXIL_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

# Debian strips JUCE's bundled codecs; without LTO their symbols must come from the system libraries.
pkg_check_modules(VEXIL_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

include("${CMAKE_CURRENT_LIST_DIR}/PatchedJuceModule.cmake")

# The patches of each module, applied in this order.
set(juce_patches "${CMAKE_CURRENT_LIST_DIR}/juce_patches")
set(VEXIL_JUCE_PATCHES_juce_events
    "${juce_patches}/0008-event-loop-waits-without-its-lock.patch"
    "${juce_patches}/0010-timer-thread-sleeps-until-the-first-timer.patch")
set(VEXIL_JUCE_PATCHES_juce_gui_basics
    "${juce_patches}/0004-window-frame-clock-stops-while-idle.patch")
set(VEXIL_JUCE_PATCHES_juce_gui_extra
    "${juce_patches}/0001-webview-idles-in-poll.patch"
    "${juce_patches}/0002-webview-child-by-exec-of-helper.patch"
    "${juce_patches}/0003-webview-background-before-first-paint.patch"
    "${juce_patches}/0005-webview-helper-started-ahead.patch"
    "${juce_patches}/0006-webview-close-never-waits-for-a-waiting-command.patch"
    "${juce_patches}/0011-webview-helper-alone-loads-webkit.patch")

# The web view's child process; found beside the program or plug-in, else in this build folder.
set(VEXIL_WEBVIEW_HELPER_NAME vexil-webview)
set(VEXIL_WEBVIEW_HELPER_DIR "${PROJECT_BINARY_DIR}/webview")
set(VEXIL_JUCE_SOURCE_DEFINITIONS_juce_gui_extra
    "JUCE_WEB_BROWSER_HELPER_NAME=\"${VEXIL_WEBVIEW_HELPER_NAME}\""
    "JUCE_WEB_BROWSER_HELPER_FALLBACK_DIR=\"${VEXIL_WEBVIEW_HELPER_DIR}\""
    "JUCE_WEB_BROWSER_BACKGROUND_ARGB=0xff0b0b0c")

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

# The modules are split in two archives at juce_audio_processors: what lies below it (vexil_juce_base)
# and it with what builds on it (vexil_juce_processors). Our plug-in host for tests compiles its own
# juce_audio_processors with plug-in hosting switched on and links it with the same base, so only that
# one module is compiled twice.
set(VEXIL_JUCE_PROCESSOR_MODULES juce_audio_processors juce_audio_utils)

# Adds the sources of one module to a library and links what the module needs that is not a module.
function(vexil_add_juce_module_sources target module)
    get_target_property(module_sources juce::${module} INTERFACE_SOURCES)
    if(DEFINED VEXIL_JUCE_PATCHES_${module})
        vexil_patch_juce_module(${module} patched_dir PATCHES ${VEXIL_JUCE_PATCHES_${module}})
        list(TRANSFORM module_sources REPLACE "^${JUCE_MODULES_DIR}/" "${patched_dir}/")
    endif()
    target_sources(${target} PRIVATE ${module_sources})
    if(DEFINED VEXIL_JUCE_SOURCE_DEFINITIONS_${module})
        set_source_files_properties(${module_sources} PROPERTIES
            COMPILE_DEFINITIONS "${VEXIL_JUCE_SOURCE_DEFINITIONS_${module}}")
    endif()

    get_target_property(module_links juce::${module} INTERFACE_LINK_LIBRARIES)
    foreach(linked IN LISTS module_links)
        string(REGEX REPLACE "^juce::" "" linked_name "${linked}")
        if(NOT linked_name IN_LIST VEXIL_JUCE_MODULES)
            target_link_libraries(${target} PRIVATE ${linked})
        endif()
    endforeach()
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
endfunction()

add_library(vexil_juce_base STATIC "${CMAKE_CURRENT_LIST_DIR}/JuceModulesAnchor.cpp")
target_compile_definitions(vexil_juce_base PUBLIC ${vexil_juce_config})

# Every module's definitions and include folders, so that every consumer sees the same configuration.
foreach(module IN LISTS VEXIL_JUCE_MODULES)
    if(NOT module IN_LIST VEXIL_JUCE_PROCESSOR_MODULES)
        vexil_add_juce_module_sources(vexil_juce_base ${module})
    endif()
    get_target_property(module_definitions juce::${module} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(module_includes juce::${module} INTERFACE_INCLUDE_DIRECTORIES)
    if(module_definitions)
        target_compile_definitions(vexil_juce_base PUBLIC ${module_definitions})
    endif()
    if(module_includes)
        target_include_directories(vexil_juce_base PRIVATE ${module_includes})
        target_include_directories(vexil_juce_base SYSTEM INTERFACE ${module_includes})
    endif()
endforeach()

target_link_libraries(vexil_juce_base
    PUBLIC
        juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        PkgConfig::VEXIL_CODECS)

if(VEXIL_LTO)
    target_link_libraries(vexil_juce_base PUBLIC juce::juce_recommended_lto_flags)
endif()

add_library(vexil_juce_processors STATIC)
target_link_libraries(vexil_juce_processors PUBLIC vexil_juce_base)
foreach(module IN LISTS VEXIL_JUCE_PROCESSOR_MODULES)
    vexil_add_juce_module_sources(vexil_juce_processors ${module})
endforeach()

# What the program, the plug-in, the tools and the tests link: every module, compiled once.
add_library(vexil_juce INTERFACE)
target_link_libraries(vexil_juce INTERFACE vexil_juce_processors)

# juce_audio_processors able to load VST3 and LV2 plug-ins, for our test host only (never in the
# program, whose processor would then carry a second copy of the SDKs' symbols). Built only on demand.
add_library(vexil_juce_plugin_host STATIC EXCLUDE_FROM_ALL)
target_link_libraries(vexil_juce_plugin_host
    PUBLIC
        vexil_juce_base
    PRIVATE
        juce::juce_vst3_headers
        juce::juce_lilv_headers)
target_compile_definitions(vexil_juce_plugin_host PUBLIC JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)
vexil_add_juce_module_sources(vexil_juce_plugin_host juce_audio_processors)
