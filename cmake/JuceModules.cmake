# One build of the JUCE modules, shared by the core library, the plug-in, the tests and the tools.
#
# JUCE's modules are interface libraries that compile their sources into whatever links them. Linking
# them PRIVATE into this one static library compiles them exactly once; their include folders and
# compile definitions are then re-exported by hand so that every consumer sees the same configuration.

set(VEXIL_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

# Debian strips JUCE's bundled codecs; without LTO their symbols must come from the system libraries.
pkg_check_modules(VEXIL_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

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
    target_link_libraries(vexil_juce PRIVATE juce::${module})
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
