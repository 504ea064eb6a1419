# One build of the JUCE modules, shared by the core library, the plug-in, the tests and the tools.
#
# JUCE's modules are interface libraries that compile their sources into whatever links them. Linking
# them PRIVATE into this one static library compiles them exactly once; their include folders and
# compile definitions are then re-exported by hand so that every consumer sees the same configuration.
#
# juce_gui_extra is compiled from a patched copy in the build folder (cmake/PatchedJuceModule.cmake):
# its Linux web view idles without spinning, starts its child by exec of our helper executable
# (panel/webview_helper) and shows the panel's background until the page paints. Only its source
# files are patched, never its headers, so code that includes Debian's headers sees the same classes.

set(VEXIL_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

# Debian strips JUCE's bundled codecs; without LTO their symbols must come from the system libraries.
pkg_check_modules(VEXIL_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

include("${CMAKE_CURRENT_LIST_DIR}/PatchedJuceModule.cmake")

set(VEXIL_JUCE_GUI_EXTRA_PATCHES
    "${CMAKE_CURRENT_LIST_DIR}/juce_patches/0001-webview-idles-in-poll.patch"
    "${CMAKE_CURRENT_LIST_DIR}/juce_patches/0002-webview-child-by-exec-of-helper.patch"
    "${CMAKE_CURRENT_LIST_DIR}/juce_patches/0003-webview-background-before-first-paint.patch")
vexil_patch_juce_module(juce_gui_extra patched_modules_dir PATCHES ${VEXIL_JUCE_GUI_EXTRA_PATCHES})

# The web view's child process; found beside the program or plug-in, else in this build folder.
set(VEXIL_WEBVIEW_HELPER_NAME vexil-webview)
set(VEXIL_WEBVIEW_HELPER_DIR "${PROJECT_BINARY_DIR}/webview")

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
    if(module STREQUAL "juce_gui_extra")
        # The patched copy instead of Debian's sources; the module's dependencies are linked as usual.
        set(patched_source "${patched_modules_dir}/juce_gui_extra/juce_gui_extra.cpp")
        target_sources(vexil_juce PRIVATE "${patched_source}")
        get_target_property(module_dependencies juce::juce_gui_extra INTERFACE_LINK_LIBRARIES)
        target_link_libraries(vexil_juce PRIVATE ${module_dependencies})
        target_compile_definitions(vexil_juce PRIVATE JUCE_MODULE_AVAILABLE_juce_gui_extra=1)
        set_source_files_properties("${patched_source}" PROPERTIES COMPILE_DEFINITIONS
            "JUCE_WEB_BROWSER_HELPER_NAME=\"${VEXIL_WEBVIEW_HELPER_NAME}\";JUCE_WEB_BROWSER_HELPER_FALLBACK_DIR=\"${VEXIL_WEBVIEW_HELPER_DIR}\";JUCE_WEB_BROWSER_BACKGROUND_ARGB=0xff0b0b0c")
    else()
        target_link_libraries(vexil_juce PRIVATE juce::${module})
    endif()
    get_target_property(module_definitions juce::${module} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(module_includes juce::${module} INTERFACE_INCLUDE_DIRECTORIES)
    if(module_definitions)
        target_compile_definitions(vexil_juce INTERFACE ${module_definitions})
    endif()
    if(module_includes)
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
