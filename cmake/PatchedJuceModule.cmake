# Copies one module of Debian's JUCE into the build folder and applies the project's patches to the
# copy. JUCE itself stays the system package; only the copy is changed, and only by the patch files kept
# in cmake/juce_patches. A patch that no longer applies exactly stops the configure step.
#
#   vexil_patch_juce_module(<module> <result variable> PATCHES <patch file>...)
#
# sets <result variable> to the folder that holds the patched copy of <module> (the folder to compile
# <module>/<module>.cpp from).

find_program(VEXIL_PATCH_PROGRAM patch REQUIRED)

function(vexil_patch_juce_module module_name result_variable)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PATCHES")

    set(source_dir "${JUCE_MODULES_DIR}/${module_name}")
    set(copy_root "${PROJECT_BINARY_DIR}/juce_patched")
    set(copy_dir "${copy_root}/${module_name}")
    set(stamp_file "${copy_root}/${module_name}.stamp")

    # A changed patch re-runs the configure step; a changed patch or JUCE package makes a fresh copy.
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_PATCHES})
    file(GLOB_RECURSE module_files LIST_DIRECTORIES FALSE "${source_dir}/*")
    list(SORT module_files)
    set(signature "")
    foreach(file IN LISTS module_files arg_PATCHES)
        file(SHA256 "${file}" file_hash)
        string(APPEND signature "${file} ${file_hash}\n")
    endforeach()
    string(SHA256 signature "${signature}")

    set(${result_variable} "${copy_root}" PARENT_SCOPE)
    if(EXISTS "${stamp_file}" AND EXISTS "${copy_dir}")
        file(READ "${stamp_file}" stored_signature)
        if(stored_signature STREQUAL signature)
            return()
        endif()
    endif()

    file(REMOVE_RECURSE "${copy_dir}" "${stamp_file}")
    file(COPY "${source_dir}" DESTINATION "${copy_root}")
    foreach(patch IN LISTS arg_PATCHES)
        execute_process(
            COMMAND "${VEXIL_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch
                    --reject-file=- -p1 -d "${copy_root}" -i "${patch}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            file(REMOVE_RECURSE "${copy_dir}")
            message(FATAL_ERROR
                "The JUCE patch ${patch} no longer applies to ${source_dir}.\n"
                "Debian's JUCE has changed: update the patch against the new sources.\n${patch_output}")
        endif()
        message(STATUS "Applied ${patch} to ${module_name}")
    endforeach()
    file(WRITE "${stamp_file}" "${signature}")
endfunction()
